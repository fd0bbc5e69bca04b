// A bound for a test that waits on a server: the statement a connection still runs is ended from
// outside, so that a wait that would never end fails the test instead of hanging it.
#pragma once
#include "ServerParams.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace testsupport {

// Ends, from a connection of its own on a thread of its own, the statement the connection with
// the given id (backend pid, connection id) still runs once `after` has passed: the bound a
// test that waits on the server fails by instead of hanging.
class ServerWatchdog {
public:
    ServerWatchdog(SqlConnectionParams params, QString id, std::chrono::milliseconds after)
        : thread_([this, params = std::move(params), id = std::move(id), after] {
              std::unique_lock lock(mutex_);
              if (woken_.wait_for(lock, after, [this] { return done_; })) return;
              fired_ = true;
              try {
                  auto c = SqlConnection::Create(params);
                  c->Open();
                  c->ExecDirect(params.dialect == SqlDialect::PostgreSql ? QStringLiteral("select pg_cancel_backend(%1)").arg(id)
                                                                          : QStringLiteral("kill query %1").arg(id));
              } catch (const Exception&) {
                  // The test fails by Fired() all the same.
              }
          }) {}
    ~ServerWatchdog() {
        {
            std::lock_guard lock(mutex_);
            done_ = true;
        }
        woken_.notify_all();
        thread_.join();
    }
    bool Fired() {
        std::lock_guard lock(mutex_);
        return fired_;
    }

private:
    std::mutex mutex_;
    std::condition_variable woken_;
    bool done_ = false;
    bool fired_ = false;
    std::thread thread_;
};

}  // namespace testsupport
