#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace platform {

// A worker thread object: created suspended, started by Resume, asked to end by Terminate. Its
// Execute never touches a widget; what it needs done in the window it runs on the main thread
// through Synchronize, waiting meanwhile.
class TThread {
public:
    TThread();
    virtual ~TThread();  // waits for the thread to end
    TThread(const TThread&) = delete;
    TThread& operator=(const TThread&) = delete;

    void Resume();
    void Terminate() { terminated_ = true; }
    bool Terminated() const { return terminated_; }

    // Waits for the thread to end. Meanwhile a call the worker has pending for the main thread is
    // run here directly when it was marked to run on stopping, and dropped otherwise; no event
    // loop runs, so no handler runs in between. Only for the main thread.
    void WaitFor();

protected:
    virtual void Execute() = 0;

    // Runs the call on the main thread and returns once it has run (true) or was dropped (false).
    // The main thread's event loop runs it, every event loop, those of modal boxes and dialogs
    // included; or WaitFor does, or drops it.
    bool Synchronize(std::function<void()> call, bool runWhenStopping);

private:
    struct Slot;
    std::shared_ptr<Slot> slot_;
    std::atomic<bool> terminated_{false};
    std::thread thread_;
};

// Hands the call to the main thread's event loop and returns at once; it runs in whatever event
// loop the main thread is in, after the calls posted before it.
void PostToMainThread(std::function<void()> call);

}  // namespace platform
