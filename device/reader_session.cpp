/*
 * Claims a reader's lock, reusing a session's lock by root; only a held lock is kept, so after a
 * failure the next claim tries afresh.
 */
#include "device/reader_session.h"

ReaderClaim::ReaderClaim(const std::string &root, ReaderSession *session)
{
    if (session) {
        for (const std::shared_ptr<ReaderLock> &lock : session->kept) {
            if (lock->root() == root) {
                shared = lock;
                return;
            }
        }
    }
    shared = std::make_shared<ReaderLock>(root);
    if (session && shared->held())
        session->kept.push_back(shared);
}
