// Large connection documents for trying the page and the program at scale.
#pragma once

#include "document/Document.h"

namespace qelapp {

// A document with one connection of `annotations` annotations, each reaching `elementsPerAnnotation`
// geometry elements through an aggregate of its own. The kinds, joint types and geometry kinds go round
// their tables, so every icon shows up; every 50th annotation is outdated.
Document GenerateDocument(int annotations, int elementsPerAnnotation);

}  // namespace qelapp
