// The run values every unit of worksdesk shares.
#include "public.h"

char g_cLoginName[MAX_NAMELEN]; // the judge's name, typed once in judgeOpt
int g_nIsSaved;                 // memory matches "data.txt"; written by every change, read by quitSystem
