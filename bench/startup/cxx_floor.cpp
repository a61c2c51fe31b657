// The floor under every host: a C++ program that loads the C++ library and does nothing else.
int main()
{
    return 0;
}
