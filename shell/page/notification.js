// notification page API
