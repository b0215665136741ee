#pragma once
// The back end as start-up builds it, over a FakeHost whose resources hold a minimal Bible
// database, with channel calls made as the console makes them.
//
//   test::FakeApp app;
//   auto reply = app.call("get-styles");        // dispatched for the window "main"
//   app.shared->store.with(...);                // the state itself
//
// Link selvane_app.
#include <memory>
#include <string_view>

#include "core/dispatch.hpp"
#include "wiring/shared.hpp"
#include "wiring/startup.hpp"
#include "fake_host.hpp"

namespace test {

struct FakeApp {
  FakeHost fake;
  std::unique_ptr<app::Shared> shared;

  FakeApp() {
    fake.add_bible_db();
    shared = std::move(*app::build_state(fake.host));
  }
  app::Reply call(std::string_view channel, app::json args = app::json::array()) {
    return app::dispatch(fake.host, "main", *shared, channel, args);
  }
};

}  // namespace test
