// Names a generated class must not declare: those the class inherits or its
// bodies use, and macros of the headers an application commonly includes
// before it (the class keeps every macro out of its own text, but an
// application could not call a method that a macro of its name hides); for the
// class's own name also the types those headers declare.
// Reentrant.
#pragma once

#include <QString>

#include <vector>

namespace CppReservedNames {

// The names the default templates and the method bodies declare (the
// typedef Ptr, parameters and locals).
const std::vector<QString>& OwnNames();

// The names of the class API and the standard library that they use, but
// NULL: the class needs them free of the application's macros. A feature may
// declare those that a member cannot hide (the bodies qualify them or call
// them on an object); the others are among Names.
const std::vector<QString>& UsedNames();

// Every name reserved outright, OwnNames among them.
const std::vector<QString>& Names();

// A name of a reserved family. A name the caller numbered ("EOF_2") is none
// unless a header defines it (the few numbered macros of these families are
// listed in Names, X11's numbered key symbols matched here): a family's prefix
// would match every number.
bool IsReservedPattern(const QString& name, bool numbered);

// A name the generated class cannot take: one of Names or of a reserved
// family, or a type or namespace that those headers declare at global scope.
bool IsReservedClassName(const QString& name, bool numbered);

} // namespace CppReservedNames
