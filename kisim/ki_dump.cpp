// State dumps: not written yet; the snapshot request is accepted and ignored.
#include "kisim/ki_node.h"

void Node::dump_yaml(const char* /*prefix*/, int /*core*/) {}
