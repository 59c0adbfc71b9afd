#pragma once

#include <span>
#include <string_view>
#include <vector>

#include "core/messages.h"

namespace np {

// One thing, one word: the window and the page name a show, a command or a unit the way the
// player always has (core/glossary.def).
struct TTerm {
    std::string_view avoided;      // # a number or a detail, @ a word in Latin letters
    std::string_view established;  // what a text says instead
    std::string_view what;
};

std::span<const TTerm> Glossary();

// The terms whose avoided form `text` uses, in the glossary's order.
std::vector<const TTerm*> AvoidedTermsIn(std::string_view text);

// Catalogue texts the player has always shown exactly so: they keep their words, and their
// blanks, even where the glossary would have them otherwise.
std::span<const Msg> EstablishedTexts();

}  // namespace np
