#pragma once

#include <QWidget>

class QPushButton;
class QTextEdit;

namespace vantrel {

// The compare log window "Vid Urizo Compare Log". Made once (see form10())
// and never destroyed by the user: OK and the close box only hide it, so the
// log survives until the next comparison replaces it.
class Form10 : public QWidget {
    Q_OBJECT
public:
    static constexpr int DesignWidthTwips = 8505;
    static constexpr int DesignHeightTwips = 6375;

    explicit Form10(QWidget *parent = nullptr);

    // Replaces the log (lines end in CR LF); visibility does not change.
    void SetLog(const QString &text);
    // The log as it was set.
    const QString &Log() const { return log_; }

    QTextEdit *Text1;      // the log, each line centred
    QPushButton *Command1; // "&OK"

protected:
    void closeEvent(QCloseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QString log_;
};

// The log window of this process, made (hidden) on first call. Its owner is
// the given window (the main window), so it goes when the program ends.
Form10 &form10(QWidget *owner = nullptr);

} // namespace vantrel
