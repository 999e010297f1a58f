// The clients' command line, as the Updater gives it: "upload|download <id> <password>
// <request file>". The arguments are counted as the program received them, never
// joined and split again, so an id or password with a blank stays one argument.
#pragma once

#include <optional>
#include <string>
#include <vector>

struct ClientLogin {
  std::string userId;
  std::string password;
};

// The login of exactly four arguments (after the program's own name); nothing for
// any other count.
std::optional<ClientLogin> ParseClientArguments(const std::vector<std::string>& arguments);

// Overwrites the password in the program's own argv, so that other users do not
// read it in the process list. Only a line of exactly four arguments carries one.
void ScrubPasswordArgument(int argc, char** argv);
