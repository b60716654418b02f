// The firing loop's peers: the same loop written in Lua 5.4 and run by the embedded interpreter,
// making the same calls in the same order over the same model as the framework's loop does in
// firing_bench.cpp. Built into that benchmark only where Lua's library is found.
//
// The Lua loop is written as a Lua programmer would write the framework as a module: its state
// in the module's own variables, each read again where it is used, as the framework reads its
// variables (a resistance that puts a new list in place is followed); a registry table per
// server keyed by address, the first registration winning; an idle list of {server, address}
// entries; records as tables with named fields. What it leaves out is what Lua gives for
// nothing: an address is a key as it was registered (Lua's tables match exact bytes, where the
// framework matches addresses trimmed and case-blind), and an entry names its function instead
// of holding a call text to read. It comes in two forms:
//
// - LuaPass, LuaDoEvents: the registry maps an address to the name of the function it calls,
//   and the function is found by that name among the program's globals at every call. Nothing
//   is kept from one call to the next that the framework's loop would have to look up again.
// - LuaPassHeld, LuaDoEventsHeld, the lean form: registering an address binds the function
//   itself, and an idle entry holds the function once its address is found, looking it up in
//   its server's table by address at every call until then. That is exact within the model:
//   what an entry calls is fixed once found, since it always runs with its own server active,
//   registrations are only appended and the first one wins, and a second ON replaces the idle
//   list with the registry. The main resistances are looked up by address at every call (one
//   probe of the server's table), since the scan takes a circuit's address afresh each time.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <lua.hpp>
#include <string>

#include "bench/firing.h"

namespace {

using firingbench::kIdleCounts;
using firingbench::passesPerRun;

// The chunk is run with one argument: true for the lean form.
const char* const kLoop = R"lua(
local HELD = ...
local type, find = type, string.find
local STOP = true

-- The framework's state. Each is read where it is used, so that a resistance that puts a new
-- list in its place is followed, as the framework's variables are.
local SERVERS, AS, REGISTRY, IDLE, CIRCUITS, BRANCHES, RES, SYSMEM
-- the table layer's current table
local CURRENT_ALIAS, CURRENT_RECORD

local function ON()
  SERVERS, AS = {}, 0
  REGISTRY, IDLE = {}, {}
  CIRCUITS, BRANCHES, RES = {}, {}, {}
  -- a list of 54 slots; the loop uses the firing names (20 to 22), the level (28), and the
  -- restore alias, record and flag (38, 39, 42)
  SYSMEM = {}
  for i = 1, 54 do SYSMEM[i] = 0 end
  SYSMEM[28], SYSMEM[38], SYSMEM[42] = 1, "", false
  CURRENT_ALIAS, CURRENT_RECORD = "", 0
end

local function NEWSERVER(name, kind)
  SERVERS[#SERVERS + 1] = {name = name, kind = kind, shutdown = false, restart = false, mode = 1, main = ""}
  AS = #SERVERS
end

-- The registry: per server, from an address to the name of the function it calls (the lean
-- form: to the function, bound now); the first registration wins.
local function NEWR(fname, address)
  local mine = REGISTRY[AS]
  if not mine then
    mine = {}
    REGISTRY[AS] = mine
  end
  if mine[address] == nil then
    if HELD then mine[address] = _ENV[fname] else mine[address] = fname end
  end
end

local function ADDRES(address) IDLE[#IDLE + 1] = {AS, address} end

local function NEWCIRCUIT(name, main, switch)
  CIRCUITS[#CIRCUITS + 1] = {server = AS, id = #CIRCUITS + 1, name = name, main = main, switch = switch}
end

local function SHUTDOWN() SERVERS[AS].shutdown = true end
local function GVSL() return SYSMEM[28] end
local function SYSWORK() return true end

local function restore_table()
  error("no program table in this model")
end

-- The called functions are the program's, found by their names among its globals.
local function CALLR_BY_NAME(address)
  if SYSMEM[42] and SYSMEM[38] ~= "" then restore_table() end
  local mine = REGISTRY[AS]
  local fname = mine and mine[address]
  if fname then return _ENV[fname]() end
end

local function CALLR_BOUND(address)
  if SYSMEM[42] and SYSMEM[38] ~= "" then restore_table() end
  local mine = REGISTRY[AS]
  local f = mine and mine[address]
  if f then return f() end
end

local CALLR = HELD and CALLR_BOUND or CALLR_BY_NAME

-- The lists only grow, without holes: a list read until its first nil is read to its length at
-- that step, and entries appended meanwhile are reached.
local function DOEVENTS_BY_NAME()
  if IDLE[1] == nil then return end
  local noted = AS
  local i = 1
  local entry = IDLE[i]
  while entry do
    local server = entry[1]
    if not SERVERS[server].shutdown then
      AS = server
      CALLR(entry[2])
    end
    i = i + 1
    entry = IDLE[i]
  end
  AS = noted
end

-- The lean form: an entry's function, once found, is held in the entry (field 3).
local function DOEVENTS_HELD()
  if IDLE[1] == nil then return end
  local noted = AS
  local i = 1
  local entry = IDLE[i]
  while entry do
    local server = entry[1]
    if not SERVERS[server].shutdown then
      AS = server
      if SYSMEM[42] and SYSMEM[38] ~= "" then restore_table() end
      local f = entry[3]
      if f == nil then
        local mine = REGISTRY[server]
        f = mine and mine[entry[2]]
        entry[3] = f
      end
      if f then f() end
    end
    i = i + 1
    entry = IDLE[i]
  end
  AS = noted
end

local DOEVENTS = HELD and DOEVENTS_HELD or DOEVENTS_BY_NAME

local function CVSER()
  if GVSL() ~= 2 then return end
  error("no message table in this model")
end

local function shut_down() return SERVERS[AS].shutdown end
local function restart_asked() return SERVERS[AS].restart end
local function switched_on(v) return type(v) == "string" and find(v, "^%s*[Oo][Nn]") ~= nil end
local function is_set(address) return type(address) == "string" and find(address, "%S") ~= nil end
local function call_if_set(address) if is_set(address) then CALLR(address) end end

local function poll()
  local alias, record = CURRENT_ALIAS, CURRENT_RECORD
  SYSMEM[42], SYSMEM[38], SYSMEM[39] = true, alias, record
  CVSER()
  SYSMEM[42], SYSMEM[38], SYSMEM[39] = false, "", 0
  if alias ~= "" then restore_table() end
end

-- A circuit and a branch as the scan took them: id, name and (a circuit) main resistance.
local function belongs(r, cid, bid) return r.server == AS and r.circuit == cid and r.branch == bid end
local function address_of(cname, bname, r) return "Circuits\\" .. cname .. "\\" .. bname .. "\\" .. r.name end


local function down_pass(cid, cname, cmain, bid, bname)
  local k = 1
  local r = RES[k]
  while r do
    if belongs(r, cid, bid) then
      SYSMEM[22] = r.name
      local address = address_of(cname, bname, r)
      if shut_down() then return STOP end
      call_if_set(cmain)
      if shut_down() then return STOP end
      CALLR(address)
      if shut_down() then return STOP end
      call_if_set(cmain)
      if shut_down() then return STOP end
      DOEVENTS()
      if shut_down() then return STOP end
    end
    if restart_asked() then break end
    k = k + 1
    r = RES[k]
  end
end

local function up_pass(cid, cname, cmain, bid, bname, server_main)
  for k = #RES, 1, -1 do
    local r = RES[k]
    if r and belongs(r, cid, bid) then
      SYSMEM[22] = r.name
      local address = address_of(cname, bname, r)
      call_if_set(server_main)
      CALLR(address)
      call_if_set(cmain)
      DOEVENTS()
      if shut_down() then return STOP end
    end
    if restart_asked() then break end
  end
end

local function branch_scan(cid, cname, cmain, server_main)
  local j = 1
  local b = BRANCHES[j]
  while b do
    local mode = SERVERS[AS].mode
    if b.server == AS and b.circuit == cid then
      local bid, bname, on = b.id, b.name, b.switch
      SYSMEM[21] = bname
      if switched_on(on) then
        if (mode == 1 or mode == 3) and down_pass(cid, cname, cmain, bid, bname) == STOP then return STOP end
        if (mode == 2 or mode == 3 or mode == 4) and up_pass(cid, cname, cmain, bid, bname, server_main) == STOP then
          return STOP
        end
      end
    end
    if restart_asked() then break end
    j = j + 1
    b = BRANCHES[j]
  end
end

local function circuit_scan(server_main)
  local i = 1
  local c = CIRCUITS[i]
  while c do
    if c.server == AS then
      local cid, cname, cmain, on = c.id, c.name, c.main, c.switch
      SYSMEM[20], SYSMEM[21], SYSMEM[22] = cname, "No branch", "No resistance"
      call_if_set(cmain)
      if shut_down() then return STOP end
      if switched_on(on) and branch_scan(cid, cname, cmain, server_main) == STOP then return STOP end
    end
    if restart_asked() then
      SERVERS[AS].restart = false
      i = 1
    else
      i = i + 1
    end
    c = CIRCUITS[i]
  end
end

local function FIREON()
  local server_main = SERVERS[AS].main
  call_if_set(server_main)
  if SYSWORK() == false then return end
  if CIRCUITS[1] == nil then return end
  while true do
    DOEVENTS()
    poll()
    if circuit_scan(server_main) == STOP then return end
    if shut_down() then return end
  end
end

-- The benchmark's model: Server1, its one circuit switched off with PASS as its main
-- resistance, and n idle entries, each address its own function name, all bound to one no-op.
local function noop() end
local passes, wanted = 0, 0

function PASS()
  passes = passes + 1
  if passes == wanted then SHUTDOWN() end
end

function SETUP(n)
  ON()
  NEWSERVER("Server1", "Slave")
  NEWCIRCUIT("C", "CMAIN", "OFF")
  NEWR("PASS", "CMAIN")
  for i = 1, n do
    _ENV["R" .. i] = noop
    NEWR("R" .. i, "IDLE" .. i)
    ADDRES("IDLE" .. i)
  end
  return n
end

function FIRE(n)
  passes, wanted = 0, n
  SERVERS[AS].shutdown = false
  FIREON()
  return passes
end

function DOEVENTS_TIMES(n)
  for _ = 1, n do DOEVENTS() end
  return n
end
)lua";


class Lua {
 public:
  // held: the lean form.
  explicit Lua(bool held = false) : L_(luaL_newstate()) {
    luaL_openlibs(L_);
    if (luaL_loadstring(L_, kLoop) != LUA_OK) fail();
    lua_pushboolean(L_, held);
    if (lua_pcall(L_, 1, 0, 0) != LUA_OK) fail();
  }
  ~Lua() { lua_close(L_); }
  Lua(const Lua&) = delete;
  Lua& operator=(const Lua&) = delete;

  // Calls the global function with one whole number; its whole-number result.
  long call(const char* function, long n) {
    lua_getglobal(L_, function);
    lua_pushinteger(L_, n);
    if (lua_pcall(L_, 1, 1, 0) != LUA_OK) fail();
    long result = static_cast<long>(lua_tointeger(L_, -1));
    lua_pop(L_, 1);
    return result;
  }

 private:
  [[noreturn]] void fail() {
    std::fprintf(stderr, "lua: %s\n", lua_tostring(L_, -1));
    std::exit(1);
  }
  lua_State* L_;
};

void passes(benchmark::State& state, bool held) {
  const long idle = state.range(0);
  const long run = passesPerRun(idle);
  Lua lua(held);
  lua.call("SETUP", idle);
  lua.call("FIRE", run);
  while (state.KeepRunningBatch(run))
    if (lua.call("FIRE", run) != run) state.SkipWithError("the loop did not make the passes asked for");
  state.SetItemsProcessed(state.iterations());
}

void idleRuns(benchmark::State& state, bool held) {
  const long idle = state.range(0);
  // As many idle runs in one call from C++ as make the crossing into Lua lost in them.
  const long run = std::max(1L, 100000 / idle);
  Lua lua(held);
  lua.call("SETUP", idle);
  lua.call("DOEVENTS_TIMES", 1);
  while (state.KeepRunningBatch(run)) lua.call("DOEVENTS_TIMES", run);
  state.SetItemsProcessed(state.iterations() * idle);
}

void LuaPass(benchmark::State& state) { passes(state, false); }
void LuaPassHeld(benchmark::State& state) { passes(state, true); }
void LuaDoEvents(benchmark::State& state) { idleRuns(state, false); }
void LuaDoEventsHeld(benchmark::State& state) { idleRuns(state, true); }
BENCHMARK(LuaPass)->Arg(kIdleCounts[0])->Arg(kIdleCounts[1])->Arg(kIdleCounts[2]);
BENCHMARK(LuaPassHeld)->Arg(kIdleCounts[0])->Arg(kIdleCounts[1])->Arg(kIdleCounts[2]);
BENCHMARK(LuaDoEvents)->Arg(kIdleCounts[0])->Arg(kIdleCounts[1])->Arg(kIdleCounts[2]);
BENCHMARK(LuaDoEventsHeld)->Arg(kIdleCounts[0])->Arg(kIdleCounts[1])->Arg(kIdleCounts[2]);

}  // namespace
