#include <vornel/vornel.hpp>
