/*
 * Shares one lock per root among a session's claims and records the readers it uses until the
 * session goes. A search is announced on construction and ended once, by found() or else by the
 * destructor.
 */
#include "device/reader_session.h"

#include "device/reader_binding.h"
#include "device/readers_in_use.h"

ReaderSession::~ReaderSession()
{
    for (const auto &use : used)
        readersInUse->release(use.second);
}

ReaderClaim::ReaderClaim(const std::string &root, ReaderSession *session)
{
    if (session) {
        // A second lock on the same root would meet the session's own and report busy.
        for (const std::shared_ptr<ReaderLock> &lock : session->kept) {
            if (lock->root() == root) {
                shared = lock;
                return;
            }
        }
    }
    shared = std::make_shared<ReaderLock>(root);
    // A lock that was not obtained is not kept, so the next claim tries again.
    if (session && shared->held())
        session->kept.push_back(shared);
}

ReaderSearch::ReaderSearch(ReaderSession *session)
    : readersInUse(session ? session->readersInUse : nullptr)
    , session(session)
{
    if (readersInUse)
        readersInUse->begin_search();
}

ReaderSearch::~ReaderSearch()
{
    if (readersInUse)
        readersInUse->end_search();
}

void ReaderSearch::found(const ReaderBinding &reader)
{
    if (!readersInUse)
        return;
    // A reader the session uses already is told once.
    bool told = false;
    for (const auto &use : session->used)
        told = told || use.first == reader.root();
    if (!told)
        session->used.emplace_back(reader.root(), readersInUse->use(reader));
    // In use before the search ends: no look comes in between.
    readersInUse->end_search();
    // Null keeps the destructor from ending the search twice.
    readersInUse = nullptr;
}
