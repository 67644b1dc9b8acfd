#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>

#include <atomic>
#include <filesystem>
#include <mutex>
#include <thread>

#include "login_client.hpp"
#include "oauth/callback.hpp"
#include "oauth/listener.hpp"

using namespace quillora;
using namespace quillora::oauth;
using namespace std::chrono_literals;
using test::eventually;
using test::exchange;

namespace {

// What the listener reported through its hooks.
struct Events {
    std::mutex mutex;
    std::vector<std::string> callbacks;
    int timeouts = 0;
    std::vector<std::string> callbacks_copy() {
        std::lock_guard lock(mutex);
        return callbacks;
    }
    int timeouts_copy() {
        std::lock_guard lock(mutex);
        return timeouts;
    }
};

struct State {
    std::atomic<std::uint64_t> generation{0};
    PoisonableLocked<bool> active{false};
};

BlockingPoster thread_poster() {
    return [](std::function<void()> task) { std::thread(std::move(task)).detach(); };
}

class Listener : public ::testing::Test {
protected:
    // Listener threads may outlive a test by up to one pause: their state
    // and hooks stay alive for the whole process, as in the program.
    static State& lasting_state() {
        static auto* kept = new std::vector<std::unique_ptr<State>>;
        return *kept->emplace_back(std::make_unique<State>());
    }
    State& state = lasting_state();
    std::shared_ptr<Events> events = std::make_shared<Events>();
    LoginAccess access{state.generation, state.active};

    ListenerHooks hooks() {
        auto e = events;
        return {[e](const std::string& url) {
                    std::lock_guard lock(e->mutex);
                    e->callbacks.push_back(url);
                },
                [e] {
                    std::lock_guard lock(e->mutex);
                    ++e->timeouts;
                }};
    }
    std::string start(ListenerTimes times = {}) {
        auto redirect = start_oauth_loopback(access, hooks(), thread_poster(), times);
        EXPECT_TRUE(redirect) << (redirect ? "" : redirect.error());
        return redirect.value_or("");
    }
    bool active() { return **state.active.lock(); }
    void TearDown() override {
        (void)cancel_oauth_loopback(access);
        EXPECT_TRUE(eventually([] { return test::login_port_free(); }));
    }
};

std::string get(const std::string& redirect, const std::string& query) {
    std::string path = redirect.substr(std::string("http://127.0.0.1:53682").size());
    return "GET " + path + query + " HTTP/1.1\r\nHost: 127.0.0.1:53682\r\nAccept: */*\r\n\r\n";
}

}  // namespace

TEST_F(Listener, ValidCallbackGetsThePageAndOneEvent) {
    std::string redirect = start();
    const std::string prefix = "http://127.0.0.1:53682/auth/";
    ASSERT_EQ(redirect.size(), prefix.size() + 32) << redirect;
    EXPECT_TRUE(redirect.starts_with(prefix)) << redirect;
    EXPECT_EQ(redirect.find_first_not_of("0123456789abcdef", prefix.size()), std::string::npos) << redirect;
    EXPECT_TRUE(active());
    EXPECT_EQ(test::curl(redirect + "?code=s3cr%65t"), ok_reply());
    ASSERT_TRUE(eventually([&] { return !active(); }));
    EXPECT_EQ(events->callbacks_copy(), std::vector<std::string>{redirect + "?code=s3cr%65t"});
    EXPECT_TRUE(eventually([] { return test::login_port_free(); }));
    EXPECT_EQ(events->timeouts_copy(), 0);

    // The next sign-in binds at once (SO_REUSEADDR) and gets a new path.
    std::string next = start();
    EXPECT_NE(next, redirect);
    EXPECT_EQ(exchange(get(next, "?error=access_denied&error_description=No")), ok_reply());
    EXPECT_TRUE(eventually([&] { return events->callbacks_copy().size() == 2; }));
}

TEST_F(Listener, MalformedRequestsGet400AndListeningGoesOn) {
    ListenerTimes times;
    times.connection_deadline = 1000ms;
    std::string redirect = start(times);
    std::string path = redirect.substr(22);
    const std::string requests[] = {
        "POST " + path + "?code=x HTTP/1.1\r\n\r\n",
        get(redirect, "0?code=x"),
        "GET " + path.substr(0, 6) + "X" + path.substr(7) + "?code=x HTTP/1.1\r\n\r\n",
        get(redirect, ""),
        get(redirect, "?code="),
        get(redirect, "?code=a&code=b"),
        get(redirect, "?code=a&%63ode=b"),
        get(redirect, "?code=a&state=b"),
        get(redirect, "?code=a#x"),
        "GET /" + path + "?code=x HTTP/1.1\r\n\r\n",
        "GET " + path + "?code=x HTTP/1.1\r\nX-Bad: \xC3\x28\r\n\r\n",  // not UTF-8 anywhere
        "\r\n\r\n",
    };
    for (const auto& request : requests) EXPECT_EQ(exchange(request), bad_request_reply()) << request;

    // A client that drips bytes is judged on what arrived by the deadline.
    auto began = std::chrono::steady_clock::now();
    EXPECT_EQ(exchange(get(redirect, "?code=x"), 100ms), bad_request_reply());
    EXPECT_LT(std::chrono::steady_clock::now() - began, 1900ms);

    EXPECT_TRUE(active());
    EXPECT_TRUE(events->callbacks_copy().empty());
    EXPECT_EQ(exchange(get(redirect, "?code=x")), ok_reply());
}

// A client that sends nothing, or a request line without the empty line,
// is judged after the 2 s read time-out.
TEST_F(Listener, SilentAndUnfinishedRequestsAreJudgedAfterTheReadTimeOut) {
    std::string redirect = start();
    EXPECT_EQ(exchange(""), bad_request_reply());
    std::string path = redirect.substr(22);
    EXPECT_EQ(exchange("GET " + path + "?code=x HTTP/1.1\r\nHost: 127.0.0.1"), ok_reply());
    EXPECT_EQ(events->callbacks_copy(), std::vector<std::string>{redirect + "?code=x"});
}

TEST_F(Listener, InputOverTheCapIsCutAndJudgedOnWhatWasRead) {
    std::string redirect = start();
    std::string path = redirect.substr(22);
    // The cut falls inside the path: no match.
    EXPECT_EQ(exchange("GET " + path + std::string(20000, 'a') + "?code=x HTTP/1.1\r\n\r\n"), bad_request_reply());
    // The request line is whole; the cut falls in an endless header.
    EXPECT_EQ(exchange("GET " + path + "?code=x HTTP/1.1\r\nX-Pad: " + std::string(20000, 'p')), ok_reply());
    EXPECT_EQ(events->callbacks_copy(), std::vector<std::string>{redirect + "?code=x"});
}

// Connections are served side by side: clients that connect and send
// nothing, more of them than are served at once, and clients that drip a
// request, hold back neither a malformed request's reply nor the callback.
// Their time-outs are set far beyond the test, so only that counts.
TEST_F(Listener, IdleAndSlowClientsDoNotHoldBackTheCallback) {
    ListenerTimes times;
    times.read_timeout = 30min;
    times.connection_deadline = 30min;
    std::string redirect = start(times);
    std::string path = redirect.substr(22);

    std::vector<int> idle;
    for (int i = 0; i < 100; ++i) {
        idle.push_back(test::connect_login_port());
        ASSERT_GE(idle.back(), 0) << i;
    }
    // Beyond the bound, the longest open connection is closed without a reply.
    EXPECT_TRUE(test::closed_without_reply(idle.front()));

    std::vector<int> slow;
    for (int i = 0; i < 5; ++i) {
        slow.push_back(test::connect_login_port());
        ASSERT_GE(slow.back(), 0);
        ASSERT_EQ(::send(slow.back(), "GET ", 4, MSG_NOSIGNAL), 4);
    }
    std::atomic<bool> stop{false};
    std::thread dripping([&] {
        for (std::size_t at = 0; !stop && at < path.size(); ++at) {
            for (int fd : slow) ::send(fd, &path[at], 1, MSG_NOSIGNAL);
            std::this_thread::sleep_for(20ms);
        }
    });

    EXPECT_EQ(exchange("POST " + path + "?code=x HTTP/1.1\r\n\r\n"), bad_request_reply());
    EXPECT_EQ(exchange(get(redirect, "?code=x")), ok_reply());
    stop = true;
    dripping.join();
    EXPECT_EQ(events->callbacks_copy(), std::vector<std::string>{redirect + "?code=x"});
    EXPECT_FALSE(active());

    // The listener has ended: whoever was still connected is let go without a reply.
    for (int fd : slow) {
        EXPECT_TRUE(test::closed_without_reply(fd));
        ::close(fd);
    }
    for (int fd : idle) {
        EXPECT_TRUE(test::closed_without_reply(fd));
        ::close(fd);
    }
}

TEST_F(Listener, SecondStartIsRefusedAndCancelEndsSilently) {
    std::string first = start();
    auto second = start_oauth_loopback(access, hooks(), thread_poster());
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error(), kInProgress);
    EXPECT_EQ(state.generation.load(), 1u);

    // A cancel also ends a listener that is busy with a dripping client.
    int client = test::connect_login_port();
    ASSERT_GE(client, 0);
    ASSERT_TRUE(::send(client, "GET /", 5, MSG_NOSIGNAL) == 5);
    std::this_thread::sleep_for(200ms);
    ASSERT_TRUE(cancel_oauth_loopback(access));
    EXPECT_FALSE(active());
    EXPECT_TRUE(eventually([] { return test::login_port_free(); }, 1000ms));
    EXPECT_EQ(test::read_all(client), "");  // closed without a reply
    ::close(client);
    std::this_thread::sleep_for(300ms);
    EXPECT_TRUE(events->callbacks_copy().empty());
    EXPECT_EQ(events->timeouts_copy(), 0);

    std::string again = start();
    EXPECT_NE(again, first);
}

TEST_F(Listener, TimeLimitEndsWithOneTimeOutEvent) {
    ListenerTimes times;
    times.limit = 500ms;
    start(times);
    ASSERT_TRUE(eventually([&] { return events->timeouts_copy() == 1; }));
    EXPECT_FALSE(active());
    EXPECT_TRUE(eventually([] { return test::login_port_free(); }));
    EXPECT_TRUE(events->callbacks_copy().empty());
}

TEST_F(Listener, APortHeldByAnotherProgramIsReported) {
    // Another program listens on the port (with SO_REUSEADDR, as the
    // earlier tests' connections may linger in TIME_WAIT).
    FILE* holder = ::popen(
        "exec python3 -c \"import os,socket,time\n"
        "s=socket.socket(); s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)\n"
        "s.bind(('127.0.0.1', 53682)); s.listen(1); print(os.getpid(), flush=True); time.sleep(60)\"",
        "r");
    ASSERT_NE(holder, nullptr);
    char line[32] = {};
    ASSERT_NE(std::fgets(line, sizeof line, holder), nullptr);
    const pid_t holder_pid = static_cast<pid_t>(std::atoi(line));
    ASSERT_GT(holder_pid, 0);
    auto began = std::chrono::steady_clock::now();
    auto redirect = start_oauth_loopback(access, hooks(), thread_poster());
    auto took = std::chrono::steady_clock::now() - began;
    ::kill(holder_pid, SIGTERM);
    ::pclose(holder);
    ASSERT_FALSE(redirect);
    EXPECT_EQ(redirect.error(), kPortUnavailable);
    EXPECT_GE(took, 2800ms);  // 30 attempts, 29 pauses
    EXPECT_FALSE(active());
    EXPECT_EQ(state.generation.load(), 0u);
}

TEST_F(Listener, AThreadThatCannotStartLeavesNothingActive) {
    auto refused = start_oauth_loopback(access, hooks(), thread_poster(), {}, [](std::function<void()>) {
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    });
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), kCouldNotStart);
    EXPECT_FALSE(active());
    EXPECT_TRUE(test::login_port_free());
    start();
}

TEST_F(Listener, BrokenLockAndFailedPoolAreReported) {
    auto no_pool = start_oauth_loopback(access, hooks(), [](std::function<void()>) {});
    ASSERT_FALSE(no_pool);
    EXPECT_EQ(no_pool.error(), kPortUnavailable);

    state.active.poison_for_test();
    auto refused = start_oauth_loopback(access, hooks(), thread_poster());
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), kLockFailed);
    auto cancelled = cancel_oauth_loopback(access);
    ASSERT_FALSE(cancelled);
    EXPECT_EQ(cancelled.error(), kLockFailed);
    EXPECT_EQ(state.generation.load(), 1u);  // the cancel's increment stays
}

// The page a browser shows after the callback, in the browser's language.
TEST_F(Listener, BrowserShowsThePageInItsLanguage) {
    const std::pair<const char*, const char*> table[] = {
        {"zh-CN", "已收到登录，请返回 Quillora。"},
        {"zh-TW", "已收到登入，請返回 Quillora。"},
        {"en-US", "Login received. Return to Quillora."},
    };
    for (const auto& [language, text] : table) {
        std::string redirect = start();
        char profile[] = "/tmp/quillora-browser-XXXXXX";
        ASSERT_NE(::mkdtemp(profile), nullptr);
        std::string dom = test::run_browser(redirect + "?code=x", language, profile);
        std::filesystem::remove_all(profile);
        EXPECT_NE(dom.find(std::string("<p id=\"m\">") + text + "</p>"), std::string::npos) << language << "\n" << dom;
        ASSERT_TRUE(eventually([&] { return !active(); }));
        EXPECT_TRUE(eventually([] { return test::login_port_free(); }));
    }
    EXPECT_EQ(events->callbacks_copy().size(), 3u);
}
