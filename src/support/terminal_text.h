// Text bound for a terminal. A checked file chooses its own lines, and anyone who can create
// files chooses their names: printed raw, an escape sequence in either could retitle, clear or
// recolour the reviewer's terminal, hide lines, or forge whole output lines. On a terminal
// such characters are shown as visible escapes instead; pipes and files get the bytes as
// they are, because the programs reading them may rely on them.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace zorvik {

/// True for the characters shown as escapes on a terminal: C0 controls other than tab, DEL,
/// and C1 controls (U+0080 to U+009F).
auto is_terminal_control(char32_t code_point) -> bool;

/// The escape shown for such a character: `\x1b` for C0 and DEL, `\u009b` for C1.
auto terminal_escape(char32_t code_point) -> std::string;

/// Appends `text` to `out` with every terminal control character replaced by its escape.
/// Bytes that are not valid UTF-8 are copied as they are (they are not controls).
void append_terminal_safe(std::string& out, std::string_view text);

/// Appends `text` to `out` with line feeds and carriage returns replaced by their escapes and
/// every other byte as it is: for line-oriented output read by programs, where one piece of
/// text must stay on one line.
void append_line_breaks_escaped(std::string& out, std::string_view text);

/// `text` made safe for the terminal `fd` when `fd` is a terminal, else `text` unchanged.
auto for_terminal(int fd, std::string_view text) -> std::string;

}  // namespace zorvik
