#include "SpillStore.h"

namespace vantrel {

std::uint64_t SpillStore::settle(std::size_t bytes, std::initializer_list<SpillFile::Part> parts)
{
    if (inMemory_ + bytes > budget_ && !broken_) {
        try {
            if (!file_)
                file_ = std::make_unique<SpillFile>();
            return file_->append(parts);
        } catch (const AppError &error) {
            failure_ = error;
            broken_ = true;
        }
    }
    inMemory_ += bytes;
    return kInMemory;
}

void SpillStore::throwFailure()
{
    if (!failure_)
        return;
    const AppError failure = *failure_;
    failure_.reset();
    throw failure;
}

void SpillStore::reset()
{
    file_.reset();
    inMemory_ = 0;
    failure_.reset();
    broken_ = false;
}

} // namespace vantrel
