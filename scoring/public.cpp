// The run values every unit of worksdesk shares.
#include "public.h"

char g_cLoginName[MAX_NAMELEN]; // the judge's name, typed once in judgeOpt
