// Loops forever without a system call or a register access.
int main()
{
    volatile unsigned turns = 0;
    for (;;)
        turns = turns + 1;
}
