/*
 * Runs the context factory on a second thread and brings its outcome back through a Job on the
 * caller's stack. The caller blocks in pthread_join, which keeps the Job alive and lets its fields
 * be read without a lock.
 */
#include "lib/context_thread.hpp"

#include <pthread.h>

#include <optional>

namespace quillora::lib {
namespace {
struct Job {
    framework::AssetTable assets;
    const ContextFactory* factory;
    std::optional<framework::AppContext> result;
    std::string failure;
};

void* context_thread(void* data) {
    auto* job = static_cast<Job*>(data);
    pthread_setname_np(pthread_self(), kContextThreadName);
    // An exception leaving a thread's start function would end the program, so both handlers turn
    // it into text and leave result empty.
    try {
        job->result = (*job->factory)(std::move(job->assets));
    } catch (const std::exception& e) {
        job->failure = e.what();
    } catch (...) {
        job->failure = "unknown failure";
    }
    return nullptr;
}
}  // namespace

std::expected<framework::AppContext, std::string> build_context_on_thread(framework::AssetTable assets,
                                                                          const ContextFactory& factory) {
    Job job{std::move(assets), &factory, std::nullopt, {}};
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, kContextThreadStack);
    pthread_t thread;
    const int created = pthread_create(&thread, &attr, context_thread, &job);
    // Released before the check, so that a failed creation frees it too; a created thread no
    // longer needs it.
    pthread_attr_destroy(&attr);
    if (created != 0) return std::unexpected(std::string("unable to create thread with 8MiB stack"));
    pthread_join(thread, nullptr);
    if (!job.result)
        return std::unexpected("the generated application context failed during creation: " + job.failure);
    return std::move(*job.result);
}

}  // namespace quillora::lib
