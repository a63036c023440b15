// os page API
