// Where the password of an encrypted secret key comes from: a file named on
// the command line, or a prompt on the terminal with echo off. Never the
// command line itself, where other users and the shell history see it.
#pragma once
#include <string>

#include "secret_key.h"

// passwordFile empty: prompt on /dev/tty.
PasswordSource PasswordFrom(const std::string& passwordFile, const std::string& keyPath);
