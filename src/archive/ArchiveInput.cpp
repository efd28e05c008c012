#include "archive/ArchiveInput.h"

namespace kavrel {

void ArchiveInput::start(File& file, std::uint64_t size) {
    file_ = &file;
    size_ = size;
    block_.resize(kJobBlockSize);
    begin_ = end_ = 0;
    position_ = reported_ = 0;
}

std::span<std::uint8_t> ArchiveInput::pending(JobObserver& observer) {
    if (begin_ == end_) {
        if (observer.stopRequested()) throw JobStopped();
        begin_ = 0;
        end_ = file_->read(block_);
    }
    return {block_.data() + begin_, end_ - begin_};
}

void ArchiveInput::use(std::size_t count, JobObserver& observer) {
    begin_ += count;
    position_ += count;
    if (begin_ == end_) reportProgress(observer);
}

void ArchiveInput::reportProgress(JobObserver& observer) {
    if (position_ == reported_) return;
    reported_ = position_;
    if (position_ > size_) size_ = file_->size();  // the archive grew while it was read
    observer.progressed(position_, size_);
}

}  // namespace kavrel
