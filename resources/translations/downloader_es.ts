<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="es">
<context>
    <name>strings</name>
    <message>
        <source>Downloader - Version </source>
        <translation>Downloader - Versión </translation>
    </message>
    <message>
        <source>&lt;here indicate the destination path&gt;</source>
        <translation>&lt;indique aquí la carpeta de destino&gt;</translation>
    </message>
    <message>
        <source>Canceling...</source>
        <translation>Cancelando...</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Cancelar</translation>
    </message>
    <message>
        <source>Downloading</source>
        <translation>Descargando</translation>
    </message>
    <message>
        <source>Estimated time left: </source>
        <translation>Tiempo restante estimado: </translation>
    </message>
    <message>
        <source>Warning</source>
        <translation>Advertencia</translation>
    </message>
    <message>
        <source>unexpected error</source>
        <translation>error inesperado</translation>
    </message>
    <message>
        <source>Select destination path</source>
        <translation>Seleccione la carpeta de destino</translation>
    </message>
    <message>
        <source>&amp;Cancel</source>
        <translation>&amp;Cancelar</translation>
    </message>
    <message>
        <source>Retry</source>
        <translation>Reintentar</translation>
    </message>
    <message>
        <source>Start</source>
        <translation>Iniciar</translation>
    </message>
    <message>
        <source>&amp;Install</source>
        <translation>&amp;Instalar</translation>
    </message>
    <message>
        <source>&amp;Close</source>
        <translation>C&amp;errar</translation>
    </message>
    <message>
        <source>Connecting...</source>
        <translation>Conectando...</translation>
    </message>
    <message>
        <source>Please wait while Downloader connects to download server</source>
        <translation>Espere mientras Downloader se conecta al servidor de descargas</translation>
    </message>
    <message>
        <source>Not Connected.</source>
        <translation>Sin conexión.</translation>
    </message>
    <message>
        <source>Connection to download server failed. Possible causes include:</source>
        <translation>Falló la conexión con el servidor de descargas. Posibles causas:</translation>
    </message>
    <message>
        <source>- Internet connection not available</source>
        <translation>- Conexión a Internet no disponible</translation>
    </message>
    <message>
        <source>- Download Server problems</source>
        <translation>- Problemas del servidor de descargas</translation>
    </message>
    <message>
        <source>- Transitory internet conditions</source>
        <translation>- Problemas pasajeros de Internet</translation>
    </message>
    <message>
        <source>Download ready to start.</source>
        <translation>Descarga lista para comenzar.</translation>
    </message>
    <message>
        <source>Destination:</source>
        <translation>Destino:</translation>
    </message>
    <message>
        <source>Downloading files...</source>
        <translation>Descargando archivos...</translation>
    </message>
    <message>
        <source>Current file</source>
        <translation>Archivo actual</translation>
    </message>
    <message>
        <source>Total download</source>
        <translation>Descarga total</translation>
    </message>
    <message>
        <source>Download interrupted.</source>
        <translation>Descarga interrumpida.</translation>
    </message>
    <message>
        <source>Download process stopped due a connection problem.</source>
        <translation>La descarga se detuvo por un problema de conexión.</translation>
    </message>
    <message>
        <source>Please press Retry to resume the process.</source>
        <translation>Pulse Reintentar para continuar.</translation>
    </message>
    <message>
        <source>Files already downloaded will be preserved.</source>
        <translation>Los archivos ya descargados se conservarán.</translation>
    </message>
    <message>
        <source>Download Completed.</source>
        <translation>Descarga completada.</translation>
    </message>
    <message>
        <source>Please, click Install to start installation now.</source>
        <translation>Pulse Instalar para comenzar la instalación ahora.</translation>
    </message>
    <message>
        <source>You can run the installation later running Setup.exe in destination folder.</source>
        <translation>Puede instalar más tarde con Setup.exe en la carpeta de destino.</translation>
    </message>
    <message>
        <source>Browse for folder</source>
        <translation>Buscar carpeta</translation>
    </message>
    <message>
        <source>Downloader can't create the specified destination folder</source>
        <translation>Downloader no puede crear la carpeta de destino indicada</translation>
    </message>
    <message>
        <source>Downloader doesn't have sufficient rights to perform this operation in destination folder.</source>
        <translation>Downloader no tiene permisos suficientes para realizar esta operación en la carpeta de destino.</translation>
    </message>
</context>
<context>
    <name>console</name>
    <message>
        <source>connecting</source>
        <translation>conectando</translation>
    </message>
    <message>
        <source>cancelled</source>
        <translation>cancelado</translation>
    </message>
    <message>
        <source>not connected: no info file address (set INIConfig, or give a release number)</source>
        <translation>sin conexión: no hay dirección del archivo de información (defina INIConfig o indique un número de versión)</translation>
    </message>
    <message>
        <source>not connected: the info service gave no info file address</source>
        <translation>sin conexión: el servicio de información no dio ninguna dirección de archivo de información</translation>
    </message>
    <message>
        <source>no setup program listed</source>
        <translation>no figura ningún programa de instalación</translation>
    </message>
    <message>
        <source>not connected: the info service gave no info file address for release %1</source>
        <translation>sin conexión: el servicio de información no dio ninguna dirección de archivo de información para la versión %1</translation>
    </message>
    <message>
        <source>not connected: cannot fetch the info file %1</source>
        <translation>sin conexión: no se puede obtener el archivo de información %1</translation>
    </message>
    <message>
        <source>not connected: refusing the private temporary folder: %1</source>
        <translation>sin conexión: se rechaza la carpeta temporal privada: %1</translation>
    </message>
    <message>
        <source>the info file's Version &quot;%1&quot; could not be read: no newer wizard is looked for</source>
        <translation>no se pudo leer la versión &quot;%1&quot; del archivo de información: no se busca un asistente más reciente</translation>
    </message>
    <message>
        <source>the info file's signature is missing or invalid (%1)</source>
        <translation>la firma del archivo de información falta o no es válida (%1)</translation>
    </message>
    <message>
        <source>refusing the signed info file: %1</source>
        <translation>se rechaza el archivo de información firmado: %1</translation>
    </message>
    <message>
        <source>%1: starting the newer wizard</source>
        <translation>%1: iniciando el asistente más reciente</translation>
    </message>
    <message>
        <source>cannot start the newer wizard %1</source>
        <translation>no se puede iniciar el asistente más reciente %1</translation>
    </message>
    <message>
        <source>cannot start the newer wizard %1: %2</source>
        <translation>no se puede iniciar el asistente más reciente %1: %2</translation>
    </message>
    <message>
        <source>destination %1</source>
        <translation>destino %1</translation>
    </message>
    <message>
        <source>downloading %1 (%2 of %3)</source>
        <translation>descargando %1 (%2 de %3)</translation>
    </message>
    <message>
        <source>attempt %1 of %2 failed: %3</source>
        <translation>falló el intento %1 de %2: %3</translation>
    </message>
    <message>
        <source>verified %1</source>
        <translation>verificado %1</translation>
    </message>
    <message>
        <source>download failed at %1</source>
        <translation>la descarga falló en %1</translation>
    </message>
    <message>
        <source>all files verified in %1</source>
        <translation>todos los archivos verificados en %1</translation>
    </message>
    <message>
        <source>cannot start the setup program %1</source>
        <translation>no se puede iniciar el programa de instalación %1</translation>
    </message>
    <message>
        <source>cannot start the setup program %1: %2</source>
        <translation>no se puede iniciar el programa de instalación %1: %2</translation>
    </message>
    <message>
        <source>started %1</source>
        <translation>iniciado %1</translation>
    </message>
    <message>
        <source>Downloader can't create the specified destination folder</source>
        <translation>Downloader no puede crear la carpeta de destino indicada</translation>
    </message>
    <message>
        <source>Downloader doesn't have sufficient rights to perform this operation in destination folder.</source>
        <translation>Downloader no tiene permisos suficientes para realizar esta operación en la carpeta de destino.</translation>
    </message>
    <message>
        <source>file %1</source>
        <translation>archivo %1</translation>
    </message>
    <message>
        <source>total %1</source>
        <translation>total %1</translation>
    </message>
    <message>
        <source>(%1 left)</source>
        <translation>(quedan %1)</translation>
    </message>
</context>
</TS>
