#pragma once
#include "faithful/names.h"
