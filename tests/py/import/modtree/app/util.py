def helper():
    return 'help'
