#pragma once

#include <QString>

#include <stdexcept>

namespace vantrel {

// The error a failing step of the program raises: the number the program's
// messages show and a description. Database errors are a kind of it; file
// and grid errors are plain ones.
class AppError : public std::runtime_error {
public:
    // Numbers of the program's own failures.
    static constexpr long OutOfMemory = 7;
    static constexpr long FileNotFound = 53;
    static constexpr long FileAccessError = 75; // empty path, no permission, a folder, write failure
    static constexpr long PathNotFound = 76;    // the folder of the file does not exist
    static constexpr long SubscriptOutOfRange = 381;

    AppError(long number, QString description)
        : std::runtime_error(description.toStdString()), number_(number), description_(std::move(description))
    {
    }

    long number() const { return number_; }
    const QString &description() const { return description_; }

private:
    long number_;
    QString description_;
};

} // namespace vantrel
