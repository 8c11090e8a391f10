// The names a scene finds declared before its first line: the float `clock`, then every -D.
#pragma once

namespace zefra {

struct declaration;

// Declares them (at the start of each scene read, before its first token).
void predeclare_names();
// Whether a `declare` of `d` replaces it without the redeclaration warning: only the first
// one of `clock` when no animation option was given, so that a scene that declares a `clock`
// of its own reads as it did before the name was predeclared.
bool quiet_redeclaration(const declaration* d);

}  // namespace zefra
