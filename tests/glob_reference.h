// Three ways to find the paths that a pattern key matches on a tree, for
// tests and fuzzing to hold against each other:
//
// - the expansion before the walk (expandGlob);
// - the walk's matching: GlobSet::stepMachine over every entry that a walk from
//   the working directory meets, and GlobSet::expandUnwalked below the links
//   to directories that the walk does not enter;
// - a plain reference, written apart from the glob matcher: every group of
//   the key is spelled out into texts without groups, each read as written
//   (its own base, cleaned), and matched one component at a time by a
//   small backtracking matcher.
//
// Below a link, each enters a directory once for each place in the pattern
// and a "**" keeps out only the working directory, so that what they enter
// there depends neither on which link leads to a directory first nor on
// where the base stands; the paths that they give there may depend on the
// order, and are compared as directories and names.
//
// Each gives the matches sorted, each once. Paths use "/" (hosts whose
// separator is "/" only).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "status.h"

namespace quorvel {

class Env;

// expandGlob's matches, sorted, each once.
Result<std::vector<std::string>> expandedMatches(std::string_view key, Env& env);

// The walk's matches; `*taken` is false when the walk would leave the key
// to the expansion (GlobSet::add names a reason), and the list is empty.
Result<std::vector<std::string>> walkedMatches(std::string_view key, Env& env, bool* taken);

// The reference's matches, for keys of printable ASCII whose bases, as
// spelled out, don't leave the working directory. `*spelled` gets the
// number of texts spelled out; nothing is matched beyond `maxPatterns` of
// them. `*web` tells whether a directory was reached by more than one path
// below a link (so that the paths there depend on the order). Fails with
// "unsupported base" for other keys, and with "too many paths" where links
// make too many.
Result<std::vector<std::string>> referenceMatches(std::string_view key, Env& env,
                                                  std::size_t maxPatterns, std::size_t* spelled,
                                                  bool* web);

// Holds the three against each other for `key` on the tree of `env`, with
// at most `maxPatterns` spelled out: empty when they agree as they must,
// else what differs. The expansion and the reference must fail alike, and
// else give the same paths where no link lies on the way and the same
// directories and names below links. The walk must give the expansion's
// paths where no link lies on the way; below links, where it enters each
// directory once for each place over the whole walk, it must meet every
// directory and name that the expansion meets. Where the walk does not
// take the key, only the expansion and the reference are compared; keys
// that the reference does not take are passed over.
std::string disagreement(std::string_view key, Env& env, std::size_t maxPatterns);

}  // namespace quorvel
