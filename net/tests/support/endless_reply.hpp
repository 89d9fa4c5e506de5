#pragma once
// A loopback HTTP server that answers every request with a 200 whose body
// never ends: no length stated, bytes sent until the client goes away. It
// counts what it sent, so a test can show a client cut the reply off.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <thread>

namespace zev::net::testing {

class EndlessReply {
public:
    EndlessReply() {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
            ::listen(listener_, 8) != 0 || ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
            throw std::runtime_error("the endless loopback server could not listen");
        port_ = ntohs(addr.sin_port);
        thread_ = std::thread([this] { serve(); });
    }
    ~EndlessReply() {
        stopping_ = true;
        ::shutdown(listener_, SHUT_RDWR);
        thread_.join();
        ::close(listener_);
    }
    std::string url(const std::string& path = "/endless") const {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }
    // Connections answered so far, each to its end.
    int answered() const { return answered_.load(); }
    std::uint64_t bytes_sent() const { return sent_.load(); }

private:
    void serve() {
        while (!stopping_) {
            int connection = ::accept(listener_, nullptr, nullptr);
            if (connection < 0) return;
            answer(connection);
            ::close(connection);
            ++answered_;
        }
    }
    void answer(int connection) {
        // The request head, then whatever body it states, read and dropped.
        std::string head;
        char byte = 0;
        while (head.find("\r\n\r\n") == std::string::npos && ::recv(connection, &byte, 1, 0) == 1) head += byte;
        std::size_t length = 0;
        for (std::string name : {"Content-Length: ", "content-length: "})
            if (auto at = head.find(name); at != std::string::npos) length = std::stoul(head.substr(at + name.size()));
        std::string dropped(4096, '\0');
        while (length > 0) {
            auto n = ::recv(connection, dropped.data(), std::min(length, dropped.size()), 0);
            if (n <= 0) return;
            length -= static_cast<std::size_t>(n);
        }
        const std::string reply = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\n\r\n";
        if (::send(connection, reply.data(), reply.size(), MSG_NOSIGNAL) < 0) return;
        const std::string chunk(64 * 1024, ' ');
        while (!stopping_) {
            auto n = ::send(connection, chunk.data(), chunk.size(), MSG_NOSIGNAL);
            if (n <= 0) return;
            sent_ += static_cast<std::uint64_t>(n);
        }
    }

    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::atomic<int> answered_{0};
    std::atomic<std::uint64_t> sent_{0};
    std::thread thread_;
};

}  // namespace zev::net::testing
