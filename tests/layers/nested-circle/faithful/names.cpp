#include "faithful/names.h"
#include "faithful/patch_files/patches.h"
