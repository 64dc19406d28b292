#pragma once
// The scripts the view runs in a world of its own (scripts/*.js, in the program as
// :/kanvuro/web/<name>).
#include <QString>

#include <initializer_list>

// The texts of the named scripts in the order given, each followed by a line break: what a call
// of their functions is appended to.
QString ViewScripts(std::initializer_list<const char *> names);
