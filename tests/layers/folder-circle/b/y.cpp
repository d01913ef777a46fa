#include "b/y.h"
#include "a/x.h"
