/* A player that exits at once, so that only the launching is measured. */
int main(void)
{
    return 0;
}
