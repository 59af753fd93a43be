/*
 * Starts threads that name themselves before running their body, and turns the std::system_error
 * thrown for a refused thread into a returned Error.
 */
#include "platform/threads.h"

#include <pthread.h>

#include <string>
#include <system_error>

namespace tovrik::platform {
void set_current_thread_name(std::string_view name) {
  std::string cut(name.substr(0, 15));
  pthread_setname_np(pthread_self(), cut.c_str());
}

Result<std::thread> start_thread(std::string name, std::function<void()> body) {
  // Built before the name is moved into the lambda, because the catch block still needs it.
  const std::string what = name.empty() ? std::string("starting thread") : cat("starting thread ", name);
  try {
    return std::thread([name = std::move(name), body = std::move(body)] {
      if (!name.empty()) set_current_thread_name(name);
      body();
    });
  } catch (const std::system_error& e) {
    return Error(e.code().message(), e.code().value()).context(what);
  }
}
}  // namespace tovrik::platform
