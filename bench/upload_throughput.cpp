#include "library/PhoneUploadServer.h"
#include "support/BenchMain.h"

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QDir>
#include <QTemporaryDir>

#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

using namespace ombrel;

namespace {

// A plain blocking client, so the measurement is the server's and not a Qt client's.
bool upload(quint16 port, const QString& token, qint64 length)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return false;
    }
    const std::string head = "POST /" + token.toStdString() + "/upload?name=bench.bin HTTP/1.1\r\n"
        + "Content-Length: " + std::to_string(length) + "\r\n\r\n";
    ::send(fd, head.data(), head.size(), 0);
    static const std::string block(1 << 20, 'b');
    for (qint64 sent = 0; sent < length;) {
        const auto n
            = ::send(fd, block.data(), size_t(std::min<qint64>(block.size(), length - sent)), 0);
        if (n <= 0)
            break;
        sent += n;
    }
    char reply[256] = {};
    const auto got = ::recv(fd, reply, sizeof reply - 1, MSG_WAITALL);
    ::close(fd);
    return got > 0 && std::string(reply).find("200 OK") != std::string::npos;
}

void BM_LoopbackUpload200MB(benchmark::State& state)
{
    QTemporaryDir dir;
    PhoneUploadServer::Options options;
    options.bindAddress = QHostAddress::LocalHost;
    PhoneUploadServer server(dir.path() + "/inbox", options);
    const auto started = QCoro::waitFor(server.start());
    if (!started.port) {
        state.SkipWithError("server did not start");
        return;
    }
    const qint64 length = 200LL << 20;
    for (auto _ : state) {
        if (!upload(*started.port, server.token(), length)) {
            state.SkipWithError("upload failed");
            break;
        }
        state.PauseTiming();
        QDir(dir.path() + "/inbox").removeRecursively();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * length);
}
BENCHMARK(BM_LoopbackUpload200MB)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    return ombrel::bench::runBenchmarks<QCoreApplication>(argc, argv);
}
