// on(event, handler), the global with which scripts register their event
// handlers; events.h raises the events.
#pragma once

struct lua_State;

namespace tovrik::lua {

// Sets the global on: on(event, handler) appends the handler to
// __tovrik_handlers[event], replacing whatever is stored there by a new list
// when it is not a table.
void install_on(lua_State* L);

}  // namespace tovrik::lua
