// The configuration's TOML reader on a typical 3 KB pyproject.toml and on a 1.9 MB lock-file
// style document, both made here so every machine reads the same bytes. Where toml++ is
// installed (tools/setup --test), it reads the same texts for comparison; the tool itself no
// longer uses it.
#include <benchmark/benchmark.h>

#include <array>
#include <string>
#include <string_view>

#include "setup/config.h"
#include "support/toml.h"

#ifdef ZORVIK_BENCH_TOMLPP
#include <toml++/toml.h>
#endif

namespace {

// A fixed pyproject text with arrays of tables, inline tables, dotted headers, quoted keys, a
// trailing comment and the [tool.zorvik] tables; as a constexpr view it needs no allocation at
// startup.
constexpr std::string_view kPyproject = R"([build-system]
requires = ["setuptools>=68", "wheel"]
build-backend = "setuptools.build_meta"

[project]
name = "inventory-service"
version = "2.4.1"
description = "Stock levels, reservations and restocking for the warehouse fleet"
readme = "README.md"
requires-python = ">=3.10"
license = { text = "Apache-2.0" }
authors = [
  { name = "Platform Team", email = "platform@example.com" },
  { name = "Dana Ortiz", email = "dana.ortiz@example.com" },
]
keywords = ["inventory", "warehouse", "reservations", "asyncio"]
classifiers = [
  "Development Status :: 5 - Production/Stable",
  "Framework :: AsyncIO",
  "License :: OSI Approved :: Apache Software License",
  "Programming Language :: Python :: 3.10",
  "Programming Language :: Python :: 3.11",
  "Programming Language :: Python :: 3.12",
  "Typing :: Typed",
]
dependencies = [
  "aiohttp>=3.9,<4",
  "asyncpg>=0.29",
  "pydantic>=2.5",
  "structlog>=23.2",
  "tenacity>=8.2",
  "uvloop>=0.19; sys_platform != 'win32'",
]

[project.optional-dependencies]
test = ["pytest>=7.4", "pytest-asyncio>=0.23", "pytest-cov>=4.1", "hypothesis>=6.92"]
docs = ["sphinx>=7.2", "furo>=2023.9.10", "myst-parser>=2.0"]

[project.urls]
Homepage = "https://example.com/inventory-service"
Documentation = "https://example.com/inventory-service/docs"
Changelog = "https://example.com/inventory-service/changes"

[project.scripts]
inventory = "inventory.cli:main"
inventory-restock = "inventory.restock:main"

[tool.setuptools.packages.find]
where = ["src"]
include = ["inventory*"]

[tool.setuptools.package-data]
inventory = ["py.typed", "migrations/*.sql"]

[tool.pytest.ini_options]
minversion = "7.0"
addopts = "-ra --strict-markers --strict-config"
testpaths = ["tests"]
asyncio_mode = "auto"
markers = [
  "slow: runs against a real database",
  "network: needs the staging API",
]
filterwarnings = ["error", "ignore::DeprecationWarning:asyncpg.*"]

[tool.coverage.run]
branch = true
source = ["inventory"]
omit = ["src/inventory/migrations/*"]

[tool.coverage.report]
fail_under = 92
show_missing = true
exclude_lines = ["pragma: no cover", "if TYPE_CHECKING:", "raise NotImplementedError"]

[tool.mypy]
python_version = "3.10"
strict = true
warn_unreachable = true
plugins = ["pydantic.mypy"]

[[tool.mypy.overrides]]
module = ["asyncpg.*", "uvloop.*"]
ignore_missing_imports = true

[tool.black]
line-length = 100
target-version = ["py310", "py311", "py312"]

[tool.isort]
profile = "black"
line_length = 100
known_first_party = ["inventory"]

[tool.codespell]
skip = "*.lock,*.svg,./build,./dist"
ignore-words-list = "fo,nd,te,ans"
quiet-level = 3

[tool.bumpversion]
current_version = "2.4.1"  # kept in step with [project]
commit = true
tag = true
tag_name = "v{new_version}"
message = "Release {new_version}"

[tool.zorvik]
output-format = "concise"

[tool.zorvik.lint]
select = ["ALL"]
ignore = ["ZV007", "ZV011"]

[tool.zorvik.lint.per-file-ignores]
"tests/*" = ["ZV008", "ZV001"]
"src/inventory/migrations/*" = ["ALL"]
"!src/*" = ["ZV003"]
)";

// A lock file: one [[package]] per entry with strings, arrays of inline tables, dates, numbers
// and escapes, repeated to 1.9 MB.
auto lock_file() -> const std::string& {
  // Built once: whole entries are appended until the text reaches 1 900 000 bytes, so it ends up
  // longer by less than one entry and has the same bytes on every machine.
  static const std::string text = [] {
    std::string out = "# generated\nversion = 2\nhash-algorithm = \"sha256\"\n\n";
    for (int k = 0; out.size() < 1'900'000; ++k) {
      const std::string n = std::to_string(k);
      out += "[[package]]\nname = \"package-" + n + "\"\nversion = \"1." + n + ".0\"\n";
      out += "description = \"Package number " + n +
             " \\u2014 \\\"quoted\\\" and tabbed\\tdescription\"\n";
      out += "optional = " + std::string(k % 3 == 0 ? "true" : "false") + "\n";
      // The month is 0 followed by 1 to 9 and the day is 1 followed by 0 to 9, so every entry
      // carries a valid offset date-time with fractional seconds.
      out += "released = 2023-0" + std::to_string(1 + k % 9) + "-1" + std::to_string(k % 10) +
             "T12:34:56.789+02:00\n";
      // size is an integer growing by 37 per entry; score is k % 100 glued to .25e-1, so k = 7
      // gives 7.25e-1, a float with a fraction and a negative exponent.
      out += "size = " + std::to_string(1000 + k * 37) + "\nscore = " + std::to_string(k % 100) +
             ".25e-1\n";
      // Single quotes give literal strings, one-line and triple-quoted over several lines, next to
      // the basic strings elsewhere in the entry.
      out += "python-versions = '>=3.8'\nmarkers = '''\nsys_platform != \"win32\"\n'''\n";
      // An array of inline tables split over lines with a trailing comma, one table per file of
      // the package.
      out += "files = [\n  { file = \"package_" + n +
             "-py3-none-any.whl\", hash = \"sha256:0123456789abcdef0123456789abcdef\" },\n"
             "  { file = \"package_" +
             n + ".tar.gz\", hash = \"sha256:fedcba9876543210fedcba9876543210\" },\n]\n";
      // The [package.dependencies] header follows each [[package]] header, so it is a subtable of
      // the entry just opened, and beta's value is an inline table.
      out += "\n[package.dependencies]\nalpha = \">=1.0\"\nbeta = { version = \"^2." + n +
             "\", optional = true }\n\n";
    }
    return out;
  }();
  return text;
}

// The key path handed to read by the KeepingConfig benchmarks; they differ from the
// read_everything pair only by this argument, so their gap is what it changes.
constexpr std::array<std::string_view, 2> kConfigTable = {"tool", "zorvik"};

void read_everything(benchmark::State& state, std::string_view text) {
  for (auto _ : state) {
    auto document = zorvik::toml::read(text);
    // DoNotOptimize keeps the document alive so the reading cannot be optimised away.
    benchmark::DoNotOptimize(document);
  }
  // Each iteration reads the whole text once, so the rate is the text size times the iterations.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void read_configuration(benchmark::State& state, std::string_view text) {
  for (auto _ : state) {
    auto document = zorvik::toml::read(text, kConfigTable);
    benchmark::DoNotOptimize(document);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void BM_TomlReadPyproject(benchmark::State& state) { read_everything(state, kPyproject); }
BENCHMARK(BM_TomlReadPyproject);

void BM_TomlReadPyprojectKeepingConfig(benchmark::State& state) {
  read_configuration(state, kPyproject);
}
BENCHMARK(BM_TomlReadPyprojectKeepingConfig);

// What a configuration lookup costs: the reader, the schema and the resolution.
void BM_ParsePyproject(benchmark::State& state) {
  for (auto _ : state) {
    // Unlike the toml::read benchmarks this goes through parse_pyproject, so the configuration
    // step is timed on top of the reading; it is handed the text itself, so no file is read inside
    // the loop.
    auto raw = zorvik::parse_pyproject(kPyproject, "pyproject.toml");
    benchmark::DoNotOptimize(raw);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kPyproject.size()));
}
BENCHMARK(BM_ParsePyproject);

// lock_file() is evaluated before read_everything starts its loop, so building the text is never
// timed.
void BM_TomlReadLockFile(benchmark::State& state) { read_everything(state, lock_file()); }
BENCHMARK(BM_TomlReadLockFile)->Unit(benchmark::kMillisecond);

void BM_TomlReadLockFileKeepingConfig(benchmark::State& state) {
  read_configuration(state, lock_file());
}
BENCHMARK(BM_TomlReadLockFileKeepingConfig)->Unit(benchmark::kMillisecond);

#ifdef ZORVIK_BENCH_TOMLPP
// Built only when ZORVIK_BENCH_TOMLPP is defined; toml++ reads the same two texts, so its rate
// lines up with BM_TomlReadPyproject and BM_TomlReadLockFile.
void read_with_tomlpp(benchmark::State& state, std::string_view text) {
  for (auto _ : state) {
    auto document = toml::parse(text);
    benchmark::DoNotOptimize(document);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void BM_TomlppPyproject(benchmark::State& state) { read_with_tomlpp(state, kPyproject); }
BENCHMARK(BM_TomlppPyproject);

void BM_TomlppLockFile(benchmark::State& state) { read_with_tomlpp(state, lock_file()); }
BENCHMARK(BM_TomlppLockFile)->Unit(benchmark::kMillisecond);
#endif

}  // namespace
