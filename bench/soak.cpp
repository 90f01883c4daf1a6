// Mixed load for the soak run: `connections` clients on 127.0.0.1 for `seconds`, most on
// keep-alive connections with a random mix of listings, fuels, vehicle pages, front-end
// files, entry posts and malformed requests; some send their requests a few bytes at a
// time, some half-close their side after the request. Prints what was answered, so that
// the caller can compare the 201s with the store afterwards.
//
//   velumo_soak <port> <seconds> <connections>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

struct Counters {
  std::atomic<long> requests{0};
  std::atomic<long> logs_created{0};      // POST /api/logs answered 201
  std::atomic<long> vehicles_created{0};  // POST /api/vehicles answered 201
  std::atomic<long> status_2xx{0};
  std::atomic<long> status_4xx{0};
  std::atomic<long> status_5xx{0};
  std::atomic<long> broken{0};  // no complete reply where one was due
  std::atomic<long> slow{0};
  std::atomic<long> half_closed{0};
};

int Connect(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return -1;
  // A stuck server fails the run instead of hanging it; generous, because the soak shares
  // its cores with the server and a reply can wait behind a writer's lock for seconds.
  timeval timeout{60, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

bool SendAll(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// Reads one reply (with Content-Length, as every reply of the server has); its status.
std::optional<int> ReadReply(int fd, std::string& pending) {
  char buffer[16384];
  size_t head_end;
  while ((head_end = pending.find("\r\n\r\n")) == std::string::npos) {
    ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) return std::nullopt;
    pending.append(buffer, static_cast<size_t>(n));
  }
  if (pending.size() < 12) return std::nullopt;
  int status = std::atoi(pending.c_str() + 9);
  size_t length = 0;
  size_t at = pending.find("\r\nContent-Length: ");
  if (at != std::string::npos && at < head_end)
    length = std::strtoul(pending.c_str() + at + 18, nullptr, 10);
  size_t total = head_end + 4 + length;
  while (pending.size() < total) {
    ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) return std::nullopt;
    pending.append(buffer, static_cast<size_t>(n));
  }
  pending.erase(0, total);
  return status;
}

std::string Get(const std::string& target) {
  return "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
}

std::string Post(const std::string& target, const std::string& body) {
  return "POST " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n" +
         "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

struct Request {
  std::string bytes;
  enum class Kind { kRead, kLogPost, kVehiclePost, kMalformedKeepAlive, kMalformedClose } kind;
};

Request Pick(std::mt19937& rng) {
  int vehicle = 1 + static_cast<int>(rng() % 8);
  std::string id = std::to_string(vehicle);
  switch (rng() % 20) {
    case 0:
    case 1:
    case 2:
      return {Get("/api/logs?vehicle_id=" + id + "&limit=20"), Request::Kind::kRead};
    case 3:
      return {Get("/api/logs?limit=50&offset=" + std::to_string(rng() % 100)),
              Request::Kind::kRead};
    case 4:
    case 5:
      return {Get("/api/fuels"), Request::Kind::kRead};
    case 6:
      return {Get("/api/vehicles?limit=10"), Request::Kind::kRead};
    case 7:
    case 8:
      return {Get("/api/vehicles/" + id), Request::Kind::kRead};
    case 9:
      return {Get("/api/vehicles/" + id + "/consumption?date_from=2024-01-01"),
              Request::Kind::kRead};
    case 10:
      return {Get("/"), Request::Kind::kRead};
    case 11:
      return {Get("/static/app.css"), Request::Kind::kRead};
    case 12:
    case 13:
    case 14:
    case 15: {
      std::string body = R"({"vehicle_id":")" + id + R"(","log_type":")" +
                         (rng() % 2 ? "tankung" : "wartung") + R"(","odometer":")" +
                         std::to_string(1000 + rng() % 100000) +
                         R"(","quantity":"40.5","cost":"61.2","fuel_id":"0","note":"soak"})";
      return {Post("/api/logs", body), Request::Kind::kLogPost};
    }
    case 16:
      return {Post("/api/vehicles", R"({"name":"Soak","fuel_id":1})"), Request::Kind::kVehiclePost};
    case 17:
      return {Post("/api/logs", R"({"vehicle_id":)"), Request::Kind::kMalformedKeepAlive};
    case 18:
      return {Post("/api/logs", R"({"vehicle_id":"x","log_type":"notiz"})"),
              Request::Kind::kMalformedKeepAlive};
    default:
      return {"GET /api/%zz HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", Request::Kind::kMalformedClose};
  }
}

void Count(Counters& c, const Request& r, int status) {
  ++c.requests;
  if (status >= 200 && status < 300) ++c.status_2xx;
  if (status >= 400 && status < 500) ++c.status_4xx;
  if (status >= 500) ++c.status_5xx;
  if (status == 201 && r.kind == Request::Kind::kLogPost) ++c.logs_created;
  if (status == 201 && r.kind == Request::Kind::kVehiclePost) ++c.vehicles_created;
}

// A keep-alive client: one connection until the server closes it (after a malformed
// request), then a new one.
void KeepAliveClient(int port, std::chrono::steady_clock::time_point end, unsigned seed,
                     Counters& c) {
  std::mt19937 rng(seed);
  int fd = -1;
  std::string pending;
  while (std::chrono::steady_clock::now() < end) {
    if (fd < 0) {
      fd = Connect(port);
      pending.clear();
      if (fd < 0) {
        ++c.broken;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        continue;
      }
    }
    Request r = Pick(rng);
    std::optional<int> status;
    if (SendAll(fd, r.bytes)) status = ReadReply(fd, pending);
    if (!status) {
      // A log post whose reply never came might still be stored: the run would then show
      // more entries than 201s, which the check reports.
      ++c.broken;
    } else {
      Count(c, r, *status);
    }
    if (!status || r.kind == Request::Kind::kMalformedClose) {
      ::close(fd);
      fd = -1;
    }
  }
  if (fd >= 0) ::close(fd);
}

// A client that sends each request in small pieces with pauses, or that half-closes its
// side right after the request; a new connection for every request.
void OddClient(int port, std::chrono::steady_clock::time_point end, unsigned seed, bool slow,
               Counters& c) {
  std::mt19937 rng(seed);
  while (std::chrono::steady_clock::now() < end) {
    Request r = Pick(rng);
    if (r.kind == Request::Kind::kMalformedClose) continue;
    int fd = Connect(port);
    if (fd < 0) {
      ++c.broken;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      continue;
    }
    bool sent = true;
    if (slow) {
      for (size_t at = 0; sent && at < r.bytes.size(); at += 7) {
        sent = SendAll(fd, r.bytes.substr(at, 7));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
    } else {
      sent = SendAll(fd, r.bytes) && ::shutdown(fd, SHUT_WR) == 0;
    }
    std::string pending;
    std::optional<int> status;
    if (sent) status = ReadReply(fd, pending);
    if (status) {
      Count(c, r, *status);
      ++(slow ? c.slow : c.half_closed);
    } else {
      ++c.broken;
    }
    ::close(fd);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s <port> <seconds> <connections>\n", argv[0]);
    return 2;
  }
  int port = std::atoi(argv[1]);
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(std::atol(argv[2]));
  int connections = std::atoi(argv[3]);

  Counters c;
  std::vector<std::thread> clients;
  for (int i = 0; i < connections; ++i) {
    unsigned seed = 1000u + static_cast<unsigned>(i);
    // One in eight is slow, one in eight half-closes.
    if (i % 8 == 6) {
      clients.emplace_back(OddClient, port, end, seed, true, std::ref(c));
    } else if (i % 8 == 7) {
      clients.emplace_back(OddClient, port, end, seed, false, std::ref(c));
    } else {
      clients.emplace_back(KeepAliveClient, port, end, seed, std::ref(c));
    }
  }
  for (auto& t : clients) t.join();

  std::printf(
      "requests=%ld logs_created=%ld vehicles_created=%ld 2xx=%ld 4xx=%ld 5xx=%ld "
      "broken=%ld slow=%ld half_closed=%ld\n",
      c.requests.load(), c.logs_created.load(), c.vehicles_created.load(), c.status_2xx.load(),
      c.status_4xx.load(), c.status_5xx.load(), c.broken.load(), c.slow.load(),
      c.half_closed.load());
  return 0;
}
