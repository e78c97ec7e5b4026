print('raiser runs')
raise KeyError('during import')
