// Runs a fixed importer script that builds its result from the bank's bytes (groups, region
// lists, regions, fields of every type, shared and cyclic tables, metatables), so arbitrary
// bytes reach the conversion of the result into groups and regions.
#include "modules/instruments/banks/BankImporterSandbox.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace ambrin {

namespace {

constexpr const char* kScript = R"(
local keys = {"pitch_keycenter", "lokey", "hikey", "lovel", "hivel", "sampleStart", "sampleEnd", "sample", "name", 1}
function LoadSamplebank(data, size)
  if size > 0 and data[0] == 255 then return data[0] end
  local result = {}
  local tables = {result}
  local function at(i) if i < size then return data[i] else return 0 end end
  local function value(kind, b)
    if kind == 0 then return b * 1000003 - 500000
    elseif kind == 1 then return string.rep(string.char(b), b % 7)
    elseif kind == 2 then return tables[b % #tables + 1]
    elseif kind == 3 then return b % 2 == 0
    elseif kind == 4 then return tostring(b / 7)
    elseif kind == 5 then return 0 / 0
    else return {} end
  end
  local i = 0
  while i < size do
    local op, a, b = at(i), at(i + 1), at(i + 2)
    local t = tables[a % #tables + 1]
    local kind = op % 8
    if kind == 0 then
      local n = {}
      t[#t + 1] = n
      tables[#tables + 1] = n
    elseif kind == 1 then
      t[keys[b % #keys + 1]] = value(a % 7, b)
    elseif kind == 2 then
      t[b] = value(op % 7, a)
    elseif kind == 3 then
      setmetatable(t, {__index = function(_, k) return at(b) end})
    else
      t[#t + 1] = value(op % 7, b)
    end
    i = i + 3
  end
  return result
end
)";

} // namespace

} // namespace ambrin

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace ambrin;
    if (size > 4096)
        return 0;
    const std::vector<std::uint8_t> bank(data, data + size);
    ImporterLimits limits;
    limits.instructions = 2'000'000;
    limits.memory = std::size_t{32} << 20;
    SampleGroupList groups;
    std::string error;
    RunSampleBankImporter(kScript, bank.data(), bank.size(), groups, error, limits);
    return 0;
}
