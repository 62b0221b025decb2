/*
 * Runs the unit player as a separate program and talks to it over its port as the link does.
 * PlayerProcess starts it, reads the port's path from its first output line and sends text
 * commands to its standard input. UsePort then names the port to the serial backend, and
 * PortClient opens it through the FT_ calls, sends frames and waits for payloads. The path must be
 * read before the port is opened, as it is the sign that the port exists.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "platform/D2xx.h"
#include "platform/SerialBackend.h"
#include "platform/Sync.h"
#include "platform/UnitFrameCodec.h"

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

extern char** environ;

namespace {

// The unit player as a child process with its standard input and output on pipes.
class PlayerProcess {
public:
    // Puts the program's path in front of the arguments, as it serves both as the file to start
    // and as argv[0]. A failed start is not reported here: FirstLine then returns an empty string,
    // which the tests check.
    explicit PlayerProcess(std::vector<std::string> arguments)
    {
        arguments.insert(arguments.begin(), ZANTREL_UNIT_PLAYER);
        int input[2];
        int output[2];
        // Close-on-exec keeps the original pipe ends out of the child. The copies made by dup2 do
        // not inherit the flag, so standard input and output stay open there.
        if (pipe2(input, O_CLOEXEC) != 0 || pipe2(output, O_CLOEXEC) != 0) {
            return;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
        std::vector<char*> argv;
        for (std::string& argument : arguments) {
            // These pointers lead into the strings of 'arguments', which must stay unchanged until
            // the spawn is done.
            argv.push_back(argument.data());
        }
        argv.push_back(nullptr);
        if (posix_spawn(&m_pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
            m_pid = -1;
        }
        posix_spawn_file_actions_destroy(&actions);
        // The parent gives up the child's ends. If it kept the write end of the output pipe,
        // reading would never see end of file after the player has ended.
        close(input[0]);
        close(output[1]);
        m_stdin = input[1];
        m_stdout = output[0];
    }
    ~PlayerProcess()
    {
        // A player already reaped by WaitForExit is left alone, since its process number may
        // belong to another process by now. Otherwise waitpid after the kill keeps a zombie from
        // staying behind.
        if (m_pid > 0 && !m_bExited) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
        close(m_stdin);
        close(m_stdout);
    }

    // The first line of standard output, or empty when none comes in time.
    std::string FirstLine(std::chrono::milliseconds timeout)
    {
        std::string line;
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < deadline) {
            // The short poll lets the loop look at the deadline again while the player is quiet.
            // Reading one byte at a time leaves everything after the newline in the pipe.
            pollfd fds = {m_stdout, POLLIN, 0};
            if (poll(&fds, 1, 50) <= 0) {
                continue;
            }
            char c = 0;
            if (read(m_stdout, &c, 1) != 1) {
                break;
            }
            if (c == '\n') {
                return line;
            }
            line += c;
        }
        return {};
    }

    void Command(const std::string& line)
    {
        const std::string text = line + "\n";
        // A fatal assertion leaves only this function; the test that called it goes on.
        ASSERT_EQ(write(m_stdin, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    }

    // The exit code, or -1 when the player has not ended within the timeout.
    int WaitForExit(std::chrono::milliseconds timeout)
    {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < deadline) {
            int status = 0;
            if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
                m_bExited = true;
                // An end by a signal gives -1 as well, so a crash cannot pass for an expected exit
                // code.
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            std::this_thread::sleep_for(20ms);
        }
        return -1;
    }

private:
    pid_t m_pid = -1;
    int m_stdin = -1;
    int m_stdout = -1;
    bool m_bExited = false;
};

// The link's side of the port, through the device API and the serial backend.
class PortClient {
public:
    explicit PortClient(std::string path) : m_path(std::move(path)) {}
    ~PortClient() { Close(); }

    // Drops half a frame and unread payloads of an earlier connection first, so that a client
    // opened again sees only new data. If a later step fails, the handle stays set and Close still
    // frees it.
    bool Open()
    {
        m_decoder.Reset();
        m_payloads.clear();
        return FT_OpenEx(m_path.data(), FT_OPEN_BY_SERIAL_NUMBER, &m_handle) == FT_OK &&
               FT_SetTimeouts(m_handle, 1000, 1000) == FT_OK &&
               FT_SetEventNotification(m_handle, FT_EVENT_RXCHAR, &m_rx) == FT_OK;
    }
    void Close()
    {
        // The null check lets a test close the client itself before the destructor does so again.
        if (m_handle != nullptr) {
            FT_Close(m_handle);
            m_handle = nullptr;
        }
    }
    void Send(const Bytes& payload)
    {
        const Bytes frame = zantrel::EncodeUnitFrame(payload);
        DWORD written = 0;
        ASSERT_EQ(FT_Write(m_handle, frame.data(), static_cast<DWORD>(frame.size()), &written),
                  FT_OK);
    }
    // Payloads arriving within the timeout, stopping at the first that 'wanted' accepts.
    std::optional<Bytes> Await(std::chrono::milliseconds timeout,
                               const std::function<bool(const Bytes&)>& wanted)
    {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            // Payloads that are not wanted are thrown away, while those behind the accepted one
            // stay for the next call. A predicate that accepts nothing therefore drains the line
            // for the whole timeout.
            while (!m_payloads.empty()) {
                Bytes payload = m_payloads.front();
                m_payloads.erase(m_payloads.begin());
                if (wanted(payload)) {
                    return payload;
                }
            }
            if (std::chrono::steady_clock::now() >= deadline) {
                return std::nullopt;
            }
            if (!m_rx.Wait(20ms)) {
                continue;
            }
            // One signal can stand for many bytes, so the queue is asked for its length and read
            // in one go. A frame cut off at the end waits in the decoder for the next round.
            DWORD queued = 0;
            if (FT_GetStatus(m_handle, &queued, nullptr, nullptr) != FT_OK) {
                return std::nullopt;
            }
            Bytes bytes(queued);
            DWORD got = 0;
            if (FT_Read(m_handle, bytes.data(), queued, &got) != FT_OK) {
                return std::nullopt;
            }
            m_decoder.Feed(bytes.data(), got, [this](const Bytes& p) { m_payloads.push_back(p); });
        }
    }

private:
    std::string m_path;
    FT_HANDLE m_handle = nullptr;
    zantrel::AutoResetEvent m_rx;
    zantrel::UnitFrameDecoder m_decoder;
    std::vector<Bytes> m_payloads;
};

auto Opcode(std::uint8_t opcode)
{
    return [opcode](const Bytes& payload) { return !payload.empty() && payload[0] == opcode; };
}

auto Exactly(Bytes expected)
{
    // The expected bytes are captured by value, as the predicate outlives this call.
    return [expected](const Bytes& payload) { return payload == expected; };
}

std::string ReadFile(const std::string& path)
{
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

class UnitPlayerTest : public ::testing::Test {
protected:
    // The backends and the environment variable belong to the whole process and would reach the
    // next test. The locals of a test are destroyed before this runs, so its client closes while
    // the backend is still set.
    void TearDown() override
    {
        zantrel::SetDeviceBackends({});
        unsetenv(zantrel::kPortsVariable);
    }
    void UsePort(const std::string& path)
    {
        setenv(zantrel::kPortsVariable, path.c_str(), 1);
        zantrel::SetDeviceBackends({std::make_shared<zantrel::SerialBackend>()});
    }
};

}  // namespace

TEST_F(UnitPlayerTest, PlaysTheGivenUnitAndFollowsCommands)
{
    const std::string dir = testing::TempDir();
    const std::string link = dir + "zantrel-player-port";
    const std::string log = dir + "zantrel-player.log";
    // The log is compared as a whole at the end, so nothing from an earlier run may be left in it.
    std::remove(log.c_str());
    PlayerProcess player({"--block", "12 13 25 19 21 0a 05 00 00", "--reading", "E4 96 7B 00 3C",
                          "--rate", "20", "--log", log, "--link", link});
    const std::string path = player.FirstLine(5s);
    ASSERT_FALSE(path.empty());
    UsePort(link);  // through the link, as a person would name it
    PortClient client(link);
    ASSERT_TRUE(client.Open());

    client.Send({0xE2});
    EXPECT_EQ(client.Await(2s, Opcode(0xE2)),
              (Bytes{0xE2, 0x12, 0x13, 0x25, 0x19, 0x21, 0x0A, 0x05, 0x00, 0x00}));
    EXPECT_TRUE(client.Await(2s, Exactly({0xE4, 0x96, 0x7B, 0x00, 0x3C})));
    player.Command("reading E4 96 D4 FE 3C");
    EXPECT_TRUE(client.Await(2s, Exactly({0xE4, 0x96, 0xD4, 0xFE, 0x3C})));
    // The last byte is 0x11, the escape byte, so the write and the later read back also go through
    // stuffing.
    client.Send({0xE3, 1, 2, 3, 4, 5, 6, 7, 8, 0x11});
    EXPECT_TRUE(client.Await(2s, Opcode(0xE3)));

    // Closed and opened again, as the meter program does on every connect.
    client.Close();
    std::this_thread::sleep_for(200ms);
    ASSERT_TRUE(client.Open());
    client.Send({0xE2});
    // The written block comes back after the port was closed, so the player keeps it across
    // connections.
    EXPECT_EQ(client.Await(2s, Opcode(0xE2)), (Bytes{0xE2, 1, 2, 3, 4, 5, 6, 7, 8, 0x11}));

    player.Command("silent");
    std::this_thread::sleep_for(200ms);
    // Readings sent before the command took effect may still be queued and would fail the check
    // for silence below.
    client.Await(100ms, [](const Bytes&) { return false; });  // drain
    client.Send({0xE2});
    EXPECT_FALSE(client.Await(500ms, [](const Bytes&) { return true; }));
    player.Command("resume");
    EXPECT_TRUE(client.Await(2s, Opcode(0xE4)));

    // The log has one line for each request. The last E2 was sent while the player was silent: it
    // was received and logged, but not answered.
    EXPECT_EQ(ReadFile(log), "E2\nE3 01 02 03 04 05 06 07 08 11\nE2\nE2\n");
    client.Close();
    player.Command("quit");
    EXPECT_EQ(player.WaitForExit(3s), 0);
    struct stat status {};
    // lstat looks at the link itself, so a link left behind is found even if its port is gone.
    EXPECT_NE(lstat(link.c_str(), &status), 0) << "link removed on exit";
    std::remove(log.c_str());
}

TEST_F(UnitPlayerTest, IgnoresWritesAndFallsSilentWhenAsked)
{
    PlayerProcess player({"--no-ack", "--power", "-30", "--temp", "25", "--battery", "600",
                          "--silent-after", "1.5"});
    const std::string path = player.FirstLine(5s);
    ASSERT_FALSE(path.empty());
    UsePort(path);
    PortClient client(path);
    ASSERT_TRUE(client.Open());
    EXPECT_TRUE(client.Await(2s, Exactly({0xE4, 0x96, 0xD4, 0xFE, 0x3C})));
    client.Send({0xE3, 1, 2, 3, 4, 5, 6, 7, 8, 9});
    client.Send({0xE2});
    bool acknowledged = false;
    // The read request follows the write, so an acknowledgement would come before the block.
    // Noting it while waiting for the block avoids a separate wait for something that must not
    // come.
    const auto block = client.Await(2s, [&acknowledged](const Bytes& payload) {
        acknowledged = acknowledged || Opcode(0xE3)(payload);
        return Opcode(0xE2)(payload);
    });
    ASSERT_TRUE(block);
    EXPECT_FALSE(acknowledged);
    // Byte 0 is the opcode, so byte 1 is the first of the block. It would be 1 if the write had
    // been stored.
    EXPECT_EQ((*block)[1], 0x12) << "the write was not stored";
    // Past --silent-after nothing comes any more.
    std::this_thread::sleep_for(1500ms);
    client.Await(200ms, [](const Bytes&) { return false; });
    EXPECT_FALSE(client.Await(500ms, [](const Bytes&) { return true; }));
    client.Close();
}

TEST_F(UnitPlayerTest, RejectsBadOptions)
{
    // Covers a block that is too short, values that do not parse or are out of range, an option
    // without its value and an unknown option. Each must end the player with code 2 before the 3 s
    // are over.
    for (const std::vector<std::string>& arguments :
         std::vector<std::vector<std::string>>{{"--block", "12 13"},
                                               {"--reading", "zz"},
                                               {"--rate", "-1"},
                                               {"--power"},
                                               {"--colour", "red"}}) {
        PlayerProcess player(arguments);
        EXPECT_EQ(player.WaitForExit(3s), 2) << arguments[0];
    }
}
