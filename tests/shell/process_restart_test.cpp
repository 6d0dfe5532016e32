#include "shell/process_restart.h"

#include "mcp/http_client.h"
#include "mcp/scripted_app.h"
#include "mcp/server.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <thread>

namespace zuno::mcp_testing {
namespace {

std::string comm_of(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    std::getline(in, name);
    return name;
}

TEST(ProcessRestart, DescriptorsAreMarkedCloseOnExec) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);  // without O_CLOEXEC
    ASSERT_EQ(::fcntl(fds[0], F_GETFD) & FD_CLOEXEC, 0);
    mark_close_on_exec_from(3);
    EXPECT_NE(::fcntl(fds[0], F_GETFD) & FD_CLOEXEC, 0);
    EXPECT_NE(::fcntl(fds[1], F_GETFD) & FD_CLOEXEC, 0);
    EXPECT_EQ(::fcntl(0, F_GETFD) & FD_CLOEXEC, 0) << "standard input stays inherited";
    ::close(fds[0]);
    ::close(fds[1]);
}

// The restart replaces the process while the MCP server listens: the new
// program must not keep the listening socket, or the new instance's server
// cannot bind the port and no MCP call reaches it.
TEST(ProcessRestart, TheNewProgramHoldsNoListenerSoTheNextServerAnswers) {
    ScriptedApp app;
    McpServerOptions options;
    options.port = 0;
    auto first = std::make_unique<McpServer>(app, app.mcp()->inner, options);
    first->start();
    options.port = first->port();

    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        exec_without_descriptors({"/bin/sleep", "30"});
        ::_exit(127);
    }
    // The old instance ends; the program that replaced its copy runs on.
    first->stop();
    first.reset();
    for (int i = 0; i < 500 && comm_of(child) != "sleep"; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(comm_of(child), "sleep");

    // The old server closes its listener on its own strand, a moment later.
    McpServer next(app, app.mcp()->inner, options);
    std::string bind_error;
    for (int i = 0; i < 300; ++i) {
        try {
            next.start();
            bind_error.clear();
            break;
        } catch (const McpBindError& e) {
            bind_error = e.what();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    EXPECT_EQ(bind_error, "");
    HttpRequestSpec spec;
    spec.body = R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-11-25"}})";
    if (next.port() != 0) EXPECT_EQ(http_request(next.port(), spec).status, 200);

    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
}

}  // namespace
}  // namespace zuno::mcp_testing
