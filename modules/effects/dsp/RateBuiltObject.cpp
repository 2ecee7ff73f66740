/*
 * Keeps one list of registered clients and one thread that calls Service on them in turn, about
 * every 10 ms or sooner after Wake. The first Add starts the thread, and the static Builder's
 * destructor stops it. Service runs with the mutex held, so a client that calls Add, Remove or
 * Wake from inside Service would deadlock.
 */
#include "modules/effects/dsp/RateBuiltObject.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace {

class Builder
{
public:
    ~Builder()
    {
        {
            std::lock_guard<std::mutex> guard(mutex);
            exit = true;
        }
        wake.notify_all();
        // The join has to finish before the members go: Loop still uses them, and destroying a
        // joinable std::thread terminates the process.
        if (thread.joinable())
            thread.join();
    }

    void Add(RateBuilderThread::Client* client)
    {
        std::lock_guard<std::mutex> guard(mutex);
        clients.push_back(client);
        if (!thread.joinable())
            thread = std::thread([this] { Loop(); });
    }

    void Remove(RateBuilderThread::Client* client)
    {
        // Service runs under the mutex, so after this no call reaches the client.
        std::lock_guard<std::mutex> guard(mutex);
        clients.erase(std::remove(clients.begin(), clients.end(), client), clients.end());
    }

    void Wake()
    {
        {
            std::lock_guard<std::mutex> guard(mutex);
            woken = true;
        }
        wake.notify_all();
    }

private:
    void Loop()
    {
        std::unique_lock<std::mutex> lock(mutex);
        while (!exit)
        {
            wake.wait_for(lock, std::chrono::milliseconds(10), [this] { return exit || woken; });
            // Cleared before the pass, so a Wake that arrives during it triggers another pass at
            // once.
            woken = false;
            if (exit)
                return;
            for (RateBuilderThread::Client* client : clients)
                client->Service();
        }
    }

    std::mutex mutex;
    std::condition_variable wake;
    std::vector<RateBuilderThread::Client*> clients;
    bool exit = false;
    bool woken = false;
    std::thread thread;
};

Builder& TheBuilder()
{
    static Builder builder;
    return builder;
}

} // namespace

void RateBuilderThread::Add(Client* client) { TheBuilder().Add(client); }
void RateBuilderThread::Remove(Client* client) { TheBuilder().Remove(client); }
void RateBuilderThread::Wake() { TheBuilder().Wake(); }
