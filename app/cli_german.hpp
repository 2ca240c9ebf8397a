// The command line in German: help pages, value checks and the parser's
// complaints. CLI11 writes English on its own; everything it would show a
// user passes through here.
#pragma once

#include <string>
#include <vector>

#include <CLI/CLI.hpp>

namespace brevantis {

// Call on the root before any option or command is added: the program's
// name on usage lines, German labels, help flag and group names, which
// commands and options added later inherit.
void UseGermanHelp(CLI::App& root);

// Call once every command is added: renames what CLI11 named in English
// when it made a command (the option group of each command's help flag).
void FinishGermanHelp(CLI::App& root);

// A whole number from min to max, with a German complaint.
CLI::Validator NumberBetween(int min, int max);
// One of the given words, with a German complaint.
CLI::Validator OneOf(std::vector<std::string> words);

// The error lines for a failed parse of root's command line: what is wrong,
// naming the argument, option or command, then where to find help.
std::vector<std::string> ParseErrorLines(const CLI::ParseError& error, const CLI::App& root);

}  // namespace brevantis
