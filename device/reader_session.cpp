#include "device/reader_session.h"

ReaderClaim::ReaderClaim(const std::string &root, ReaderSession *session)
{
    if (session && !session->kept.empty()) {
        const std::string path = ReaderLock::lock_path(root);
        for (const std::shared_ptr<ReaderLock> &lock : session->kept) {
            if (lock->file() == path) {
                shared = lock;
                return;
            }
        }
    }
    shared = std::make_shared<ReaderLock>(root);
    if (session && shared->held())
        session->kept.push_back(shared);
}
