#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace ambrin::test {

// A small HTTP/1.1 server on 127.0.0.1 for tests of code that fetches files: no test reaches
// the network. The system chooses the port; answers are canned per request path. One
// connection is served at a time and closed after its answer. The server stops when it is
// destroyed, when Stop is called, and by itself after a number of requests or a lifetime,
// so a test that forgets it cannot leave it running.
class LoopbackHttpServer
{
public:
    struct Answer
    {
        enum class Ending
        {
            Complete, // the whole body, then the connection closes
            Drop,     // the first bytesBeforeEnding bytes, then the connection closes
            Stall,    // the first bytesBeforeEnding bytes, then nothing until the peer or the server stops
        };

        Answer() = default;
        Answer(int status_, std::string body_) : status(status_), body(std::move(body_)) {}
        // The body cut short: the first bytesBefore bytes, then the ending.
        static Answer Cut(Ending ending_, std::string body_, std::int64_t bytesBefore)
        {
            Answer answer(200, std::move(body_));
            answer.ending = ending_;
            answer.bytesBeforeEnding = bytesBefore;
            return answer;
        }
        static Answer Redirect(int status_, std::string location)
        {
            Answer answer(status_, {});
            answer.headers.emplace_back("Location", std::move(location));
            return answer;
        }

        int status = 200;
        std::string body;
        // When not negative, the body is this many bytes of a fixed pattern, made while sending.
        std::int64_t generatedBytes = -1;
        Ending ending = Ending::Complete;
        std::int64_t bytesBeforeEnding = 0;
        std::vector<std::pair<std::string, std::string>> headers; // extra header lines
    };

    struct Limits
    {
        int maxRequests = 1000;
        std::chrono::milliseconds lifetime{30000};
    };

    LoopbackHttpServer();
    explicit LoopbackHttpServer(Limits limits);
    ~LoopbackHttpServer();
    LoopbackHttpServer(const LoopbackHttpServer&) = delete;
    LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

    // The answer to requests for a target: the path with its query is looked up first, then
    // the path alone. Unknown targets get 404 with an empty body.
    void Serve(const std::string& target, Answer answer);
    void Serve(const std::string& target, const std::string& body) { Serve(target, Answer{200, body}); }

    int Port() const noexcept { return port; }
    // "http://127.0.0.1:<port>" followed by the target.
    std::string Address(const std::string& target) const;

    int RequestCount() const;
    int RequestCount(const std::string& target) const; // requests whose whole target equals it
    std::vector<std::string> Requests() const;         // request targets, in order

    // Ends serving, closing a stalled connection, and waits for the server's thread.
    void Stop();

    // A port on 127.0.0.1 that nothing listens on (one the system handed out and took back).
    static int ClosedPort();

    // The byte at a position of a generated body.
    static char PatternByte(std::int64_t position) noexcept
    {
        return static_cast<char>('a' + static_cast<int>(position % 23));
    }

private:
    void Run();
    void ServeConnection(int connection);
    bool ShouldStop() const;
    Answer Find(const std::string& target) const;

    int listener = -1;
    int port = 0;
    Limits limits;
    std::chrono::steady_clock::time_point deadline;
    std::atomic<bool> stopping{false};
    mutable std::mutex lock;
    std::map<std::string, Answer> answers;
    std::vector<std::string> requests;
    std::thread thread;
};

// A whole body of a generated answer, for comparisons.
std::string GeneratedBody(std::int64_t bytes);

} // namespace ambrin::test
