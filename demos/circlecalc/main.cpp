// circlecalc: reads a circle's radius and prints its area and circumference,
// each with two decimals.
#include "common.h"
#include "console.h"

// Asks for the radius and prints the area and the circumference. A radius
// must be a number; zero and negative ones are used as typed. Returns 0, or
// 1 after a message when the input does not begin with a number or has ended.
int main(void)
{
    float r0;
    float fS;
    float fC;
    conPuts("请输入圆的半径：");
    if (conScanFloat(&r0) != 1) {
        conPuts("半径必须是一个数字！\n");
        return 1;
    }
    fC = getC(r0);
    fS = getS(r0);
    conPrintf("圆的面积为:%.2f\n圆的周长为:%0.2f\n", (double)fS, (double)fC);
    return 0;
}
