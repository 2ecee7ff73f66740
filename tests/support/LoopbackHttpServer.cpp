/*
 * Runs a small HTTP server on one background thread, which accepts a connection, reads the
 * request's head, records its target, sends the prepared answer and closes. Tests register answers
 * and read the request log from their own threads, so both are guarded by one mutex, while
 * stopping is an atomic flag. Waits for a connection or for incoming data are cut into short
 * polls, so the thread notices a stop or the end of its lifetime without being woken. Answers can
 * also break off or stall part way, to exercise a client's handling of failed transfers.
 */
#include "tests/support/LoopbackHttpServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <stdexcept>

namespace ambrin::test {

namespace {

// The longest single poll, and so roughly how late a waiting thread notices that it should end.
constexpr int kPollMilliseconds = 20;
constexpr std::size_t kMaxRequestBytes = 65536;
constexpr std::size_t kChunkBytes = 65536;

const char* Reason(int status)
{
    switch (status)
    {
    case 200: return "OK";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    default: return "Status";
    }
}

sockaddr_in Loopback(int port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// Asks the system which port it gave a socket bound to port 0. Returns 0 if that fails.
int BoundPort(int socket)
{
    sockaddr_in bound{};
    socklen_t length = sizeof(bound);
    if (::getsockname(socket, reinterpret_cast<sockaddr*>(&bound), &length) != 0)
        return 0;
    return ntohs(bound.sin_port);
}

} // namespace

// Builds the same bytes that ServeConnection sends for generatedBytes. The pattern repeats after
// 23 letters: position 22 is 'w' and position 23 is 'a' again. A negative size gives an empty
// string.
std::string GeneratedBody(std::int64_t bytes)
{
    std::string body(static_cast<std::size_t>(std::max<std::int64_t>(bytes, 0)), '\0');
    for (std::size_t i = 0; i < body.size(); ++i)
        body[i] = LoopbackHttpServer::PatternByte(static_cast<std::int64_t>(i));
    return body;
}

LoopbackHttpServer::LoopbackHttpServer() : LoopbackHttpServer(Limits{}) {}

LoopbackHttpServer::LoopbackHttpServer(Limits limits_) : limits(limits_)
{
    listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener < 0)
        throw std::runtime_error("socket failed");
    const int reuse = 1;
    ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof(reuse));
    const sockaddr_in address = Loopback(0);
    if (::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 ||
        ::listen(listener, 16) != 0)
    {
        ::close(listener);
        // The destructor does not run when a constructor throws, so the listener has to be closed
        // here by hand.
        throw std::runtime_error("bind or listen failed");
    }
    port = BoundPort(listener);
    deadline = std::chrono::steady_clock::now() + limits.lifetime;
    // Started last, because Run reads the listener and the deadline at once.
    thread = std::thread([this] { Run(); });
}

LoopbackHttpServer::~LoopbackHttpServer() { Stop(); }

void LoopbackHttpServer::Serve(const std::string& target, Answer answer)
{
    const std::lock_guard guard(lock);
    answers[target] = std::move(answer);
}

std::string LoopbackHttpServer::Address(const std::string& target) const
{
    return "http://127.0.0.1:" + std::to_string(port) + target;
}

int LoopbackHttpServer::RequestCount() const
{
    const std::lock_guard guard(lock);
    return static_cast<int>(requests.size());
}

int LoopbackHttpServer::RequestCount(const std::string& target) const
{
    const std::lock_guard guard(lock);
    return static_cast<int>(std::count(requests.begin(), requests.end(), target));
}

std::vector<std::string> LoopbackHttpServer::Requests() const
{
    const std::lock_guard guard(lock);
    return requests;
}

// The thread is joined before the listener is closed, so Run never polls a descriptor that is gone
// or reused. A second call, such as the destructor's after an explicit Stop, finds nothing left to
// do.
void LoopbackHttpServer::Stop()
{
    stopping.store(true);
    if (thread.joinable())
        thread.join();
    if (listener >= 0)
    {
        ::close(listener);
        listener = -1;
    }
}

int LoopbackHttpServer::ClosedPort()
{
    const int probe = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (probe < 0)
        return 1;
    const sockaddr_in address = Loopback(0);
    int result = 1;
    if (::bind(probe, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0)
        result = BoundPort(probe);
    ::close(probe);
    return result;
}

// Asked only between connections, so the request that reaches maxRequests still gets its full
// answer.
bool LoopbackHttpServer::ShouldStop() const
{
    if (stopping.load() || std::chrono::steady_clock::now() >= deadline)
        return true;
    const std::lock_guard guard(lock);
    return static_cast<int>(requests.size()) >= limits.maxRequests;
}

LoopbackHttpServer::Answer LoopbackHttpServer::Find(const std::string& target) const
{
    const std::lock_guard guard(lock);
    if (const auto found = answers.find(target); found != answers.end())
        return found->second;
    // Without a query find gives npos and substr returns the whole target, so this repeats the
    // first lookup. "/a?x=1" falls back to "/a".
    if (const auto found = answers.find(target.substr(0, target.find('?'))); found != answers.end())
        return found->second;
    return Answer{404, {}};
}

void LoopbackHttpServer::Run()
{
    while (!ShouldStop())
    {
        pollfd waiting{listener, POLLIN, 0};
        // A timeout and an error both go back to the loop's condition, which decides whether to go
        // on.
        if (::poll(&waiting, 1, kPollMilliseconds) <= 0)
            continue;
        const int connection = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0)
            continue;
        ServeConnection(connection);
        ::close(connection);
    }
}

void LoopbackHttpServer::ServeConnection(int connection)
{
    // The request's head; its body, if any, is not read.
    std::string head;
    std::array<char, 4096> buffer{};
    // The blank line that ends the head may arrive split over several reads, so the whole text
    // gathered so far is searched each time.
    while (head.find("\r\n\r\n") == std::string::npos && head.size() < kMaxRequestBytes)
    {
        if (stopping.load() || std::chrono::steady_clock::now() >= deadline)
            return;
        pollfd waiting{connection, POLLIN, 0};
        if (::poll(&waiting, 1, kPollMilliseconds) <= 0)
            continue;
        const ssize_t got = ::recv(connection, buffer.data(), buffer.size(), 0);
        if (got <= 0)
            return;
        head.append(buffer.data(), static_cast<std::size_t>(got));
    }
    // The target lies between the first two blanks. In "GET /a?x=1 HTTP/1.1" they are at 3 and 10,
    // which gives the 6 characters "/a?x=1". A head without two blanks is dropped unanswered and
    // is not logged.
    const std::size_t firstBlank = head.find(' ');
    const std::size_t secondBlank = head.find(' ', firstBlank + 1);
    if (firstBlank == std::string::npos || secondBlank == std::string::npos)
        return;
    const std::string target = head.substr(firstBlank + 1, secondBlank - firstBlank - 1);
    {
        // The scope releases the lock before Find takes it again; the mutex is not recursive.
        // Logging comes before the answer is sent, so a client that has its answer will find its
        // request counted.
        const std::lock_guard guard(lock);
        requests.push_back(target);
    }
    const Answer answer = Find(target);

    const std::int64_t length =
        answer.generatedBytes >= 0 ? answer.generatedBytes : static_cast<std::int64_t>(answer.body.size());
    std::string response = "HTTP/1.1 " + std::to_string(answer.status) + " " + Reason(answer.status) + "\r\n";
    // Announces the full length even when the body will be cut short. With 1000 bytes and a Drop
    // after 400 the client is promised 1000 and can tell that 600 are missing.
    response += "Content-Length: " + std::to_string(length) + "\r\nConnection: close\r\n";
    for (const auto& [name, value] : answer.headers)
        response += name + ": " + value + "\r\n";
    response += "\r\n";

    // send may take only part of the data, so it is repeated from where it stopped. False means
    // the peer is gone or the server is stopping, and the connection is given up.
    const auto sendAll = [&](const char* data, std::size_t size) {
        while (size > 0)
        {
            if (stopping.load())
                return false;
            // Without MSG_NOSIGNAL, writing to a connection the client has closed would raise
            // SIGPIPE and could end the test process.
            const ssize_t sent = ::send(connection, data, size, MSG_NOSIGNAL);
            if (sent <= 0)
                return false;
            data += sent;
            size -= static_cast<std::size_t>(sent);
        }
        return true;
    };
    if (!sendAll(response.data(), response.size()))
        return;

    // The smaller value keeps a cut point beyond the end from reading past the body.
    const std::int64_t toSend =
        answer.ending == Answer::Ending::Complete ? length : std::min(length, answer.bytesBeforeEnding);
    if (answer.generatedBytes >= 0)
    {
        std::string chunk(kChunkBytes, '\0');
        for (std::int64_t position = 0; position < toSend;)
        {
            const auto count = static_cast<std::size_t>(std::min<std::int64_t>(toSend - position, kChunkBytes));
            // The pattern follows the position in the whole body, not in the chunk, so it runs on
            // across chunk borders. 100000 bytes go out as 65536 and 34464, the second starting
            // with PatternByte(65536), 'j'.
            for (std::size_t i = 0; i < count; ++i)
                chunk[i] = PatternByte(position + static_cast<std::int64_t>(i));
            if (!sendAll(chunk.data(), count))
                return;
            position += static_cast<std::int64_t>(count);
        }
    }
    else if (!sendAll(answer.body.data(), static_cast<std::size_t>(toSend)))
        return;

    if (answer.ending == Answer::Ending::Stall)
    {
        // Holds the connection open until the peer gives up or the server stops.
        while (!stopping.load() && std::chrono::steady_clock::now() < deadline)
        {
            // Anything the peer still sends is read and thrown away. A result of zero or less from
            // recv means it has closed or failed, which ends the stall.
            pollfd waiting{connection, POLLIN, 0};
            if (::poll(&waiting, 1, kPollMilliseconds) > 0 && ::recv(connection, buffer.data(), buffer.size(), 0) <= 0)
                return;
        }
    }
    else
        ::shutdown(connection, SHUT_WR);
}

} // namespace ambrin::test
