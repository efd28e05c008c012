#include "archive/ArchiveInput.h"

#include <algorithm>

namespace kavrel {

void ArchiveInput::start(File& file, std::uint64_t size) {
    file_ = &file;
    size_ = size;
    // A small archive needs no full block; a size that says little (a pipe's 0) still gets a
    // block of a useful size.
    constexpr std::uint64_t kSmallestBlock = 64 * 1024;
    block_ = std::make_unique<BlockMemory>(static_cast<std::size_t>(
        std::clamp<std::uint64_t>(size + 1, kSmallestBlock, kJobBlockSize)));
    begin_ = end_ = 0;
    position_ = reported_ = read_ = 0;
    expected_ = file.isRegular() ? size : 0;
}

std::span<std::uint8_t> ArchiveInput::pending(JobObserver& observer) {
    if (begin_ == end_) {
        if (observer.stopRequested()) throw JobStopped();
        begin_ = 0;
        end_ = file_->read(block_->bytes());
        read_ += end_;
        if (end_ == 0 && read_ < expected_) {
            throw JobError(endedEarly(file_->path(), read_, expected_));
        }
    }
    return block_->bytes().subspan(begin_, end_ - begin_);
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
