<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de">
<context>
    <name>strings</name>
    <message>
        <source>Downloader - Version </source>
        <translation>Downloader - Version </translation>
    </message>
    <message>
        <source>&lt;here indicate the destination path&gt;</source>
        <translation>&lt;hier den Zielordner angeben&gt;</translation>
    </message>
    <message>
        <source>Canceling...</source>
        <translation>Wird abgebrochen...</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
    <message>
        <source>Downloading</source>
        <translation>Herunterladen</translation>
    </message>
    <message>
        <source>Estimated time left: </source>
        <translation>Geschätzte Restzeit: </translation>
    </message>
    <message>
        <source>Warning</source>
        <translation>Warnung</translation>
    </message>
    <message>
        <source>unexpected error</source>
        <translation>unerwarteter Fehler</translation>
    </message>
    <message>
        <source>Select destination path</source>
        <translation>Zielordner auswählen</translation>
    </message>
    <message>
        <source>&amp;Cancel</source>
        <translation>&amp;Abbrechen</translation>
    </message>
    <message>
        <source>Retry</source>
        <translation>Wiederholen</translation>
    </message>
    <message>
        <source>Start</source>
        <translation>Starten</translation>
    </message>
    <message>
        <source>&amp;Install</source>
        <translation>&amp;Installieren</translation>
    </message>
    <message>
        <source>&amp;Close</source>
        <translation>&amp;Schließen</translation>
    </message>
    <message>
        <source>Connecting...</source>
        <translation>Verbindung wird hergestellt...</translation>
    </message>
    <message>
        <source>Please wait while Downloader connects to download server</source>
        <translation>Bitte warten, während Downloader den Download-Server erreicht</translation>
    </message>
    <message>
        <source>Not Connected.</source>
        <translation>Nicht verbunden.</translation>
    </message>
    <message>
        <source>Connection to download server failed. Possible causes include:</source>
        <translation>Verbindung zum Download-Server fehlgeschlagen. Mögliche Ursachen:</translation>
    </message>
    <message>
        <source>- Internet connection not available</source>
        <translation>- Keine Internetverbindung verfügbar</translation>
    </message>
    <message>
        <source>- Download Server problems</source>
        <translation>- Probleme des Download-Servers</translation>
    </message>
    <message>
        <source>- Transitory internet conditions</source>
        <translation>- Vorübergehende Störungen im Internet</translation>
    </message>
    <message>
        <source>Download ready to start.</source>
        <translation>Download bereit zum Start.</translation>
    </message>
    <message>
        <source>Destination:</source>
        <translation>Ziel:</translation>
    </message>
    <message>
        <source>Downloading files...</source>
        <translation>Dateien werden geladen...</translation>
    </message>
    <message>
        <source>Current file</source>
        <translation>Aktuelle Datei</translation>
    </message>
    <message>
        <source>Total download</source>
        <translation>Gesamt</translation>
    </message>
    <message>
        <source>Download interrupted.</source>
        <translation>Download unterbrochen.</translation>
    </message>
    <message>
        <source>Download process stopped due a connection problem.</source>
        <translation>Der Download wurde wegen eines Verbindungsproblems angehalten.</translation>
    </message>
    <message>
        <source>Please press Retry to resume the process.</source>
        <translation>Klicken Sie auf Wiederholen, um fortzufahren.</translation>
    </message>
    <message>
        <source>Files already downloaded will be preserved.</source>
        <translation>Bereits geladene Dateien bleiben erhalten.</translation>
    </message>
    <message>
        <source>Download Completed.</source>
        <translation>Download abgeschlossen.</translation>
    </message>
    <message>
        <source>Please, click Install to start installation now.</source>
        <translation>Klicken Sie auf Installieren, um jetzt zu installieren.</translation>
    </message>
    <message>
        <source>You can run the installation later running Setup.exe in destination folder.</source>
        <translation>Sie können später mit Setup.exe im Zielordner installieren.</translation>
    </message>
    <message>
        <source>Browse for folder</source>
        <translation>Ordner suchen</translation>
    </message>
    <message>
        <source>Downloader can't create the specified destination folder</source>
        <translation>Downloader kann den angegebenen Zielordner nicht anlegen</translation>
    </message>
    <message>
        <source>Downloader doesn't have sufficient rights to perform this operation in destination folder.</source>
        <translation>Downloader hat nicht die nötigen Rechte, um diesen Vorgang im Zielordner auszuführen.</translation>
    </message>
</context>
<context>
    <name>console</name>
    <message>
        <source>connecting</source>
        <translation>verbinde</translation>
    </message>
    <message>
        <source>cancelled</source>
        <translation>abgebrochen</translation>
    </message>
    <message>
        <source>not connected: no info file address (set INIConfig, or give a release number)</source>
        <translation>nicht verbunden: keine Adresse der Infodatei (INIConfig setzen oder eine Release-Nummer angeben)</translation>
    </message>
    <message>
        <source>not connected: the info service gave no info file address</source>
        <translation>nicht verbunden: der Infodienst nannte keine Adresse der Infodatei</translation>
    </message>
    <message>
        <source>no setup program listed</source>
        <translation>kein Setup-Programm angegeben</translation>
    </message>
    <message>
        <source>not connected: the info service gave no info file address for release %1</source>
        <translation>nicht verbunden: der Infodienst nannte keine Adresse der Infodatei für Release %1</translation>
    </message>
    <message>
        <source>not connected: cannot fetch the info file %1</source>
        <translation>nicht verbunden: die Infodatei %1 kann nicht abgerufen werden</translation>
    </message>
    <message>
        <source>not connected: refusing the private temporary folder: %1</source>
        <translation>nicht verbunden: der private temporäre Ordner wird abgelehnt: %1</translation>
    </message>
    <message>
        <source>the info file's Version &quot;%1&quot; could not be read: no newer wizard is looked for</source>
        <translation>die Version &quot;%1&quot; der Infodatei ist nicht lesbar: es wird kein neuerer Assistent gesucht</translation>
    </message>
    <message>
        <source>the info file's signature is missing or invalid (%1)</source>
        <translation>die Signatur der Infodatei fehlt oder ist ungültig (%1)</translation>
    </message>
    <message>
        <source>refusing the signed info file: %1</source>
        <translation>die signierte Infodatei wird abgelehnt: %1</translation>
    </message>
    <message>
        <source>%1: starting the newer wizard</source>
        <translation>%1: der neuere Assistent wird gestartet</translation>
    </message>
    <message>
        <source>cannot start the newer wizard %1</source>
        <translation>der neuere Assistent %1 kann nicht gestartet werden</translation>
    </message>
    <message>
        <source>cannot start the newer wizard %1: %2</source>
        <translation>der neuere Assistent %1 kann nicht gestartet werden: %2</translation>
    </message>
    <message>
        <source>destination %1</source>
        <translation>Ziel %1</translation>
    </message>
    <message>
        <source>downloading %1 (%2 of %3)</source>
        <translation>lade %1 herunter (%2 von %3)</translation>
    </message>
    <message>
        <source>attempt %1 of %2 failed: %3</source>
        <translation>Versuch %1 für %2 fehlgeschlagen: %3</translation>
    </message>
    <message>
        <source>verified %1</source>
        <translation>geprüft: %1</translation>
    </message>
    <message>
        <source>download failed at %1</source>
        <translation>Download fehlgeschlagen bei %1</translation>
    </message>
    <message>
        <source>all files verified in %1</source>
        <translation>alle Dateien geprüft in %1</translation>
    </message>
    <message>
        <source>cannot start the setup program %1</source>
        <translation>das Setup-Programm %1 kann nicht gestartet werden</translation>
    </message>
    <message>
        <source>cannot start the setup program %1: %2</source>
        <translation>das Setup-Programm %1 kann nicht gestartet werden: %2</translation>
    </message>
    <message>
        <source>started %1</source>
        <translation>gestartet: %1</translation>
    </message>
    <message>
        <source>Downloader can't create the specified destination folder</source>
        <translation>Downloader kann den angegebenen Zielordner nicht anlegen</translation>
    </message>
    <message>
        <source>Downloader doesn't have sufficient rights to perform this operation in destination folder.</source>
        <translation>Downloader hat nicht die nötigen Rechte, um diesen Vorgang im Zielordner auszuführen.</translation>
    </message>
    <message>
        <source>file %1</source>
        <translation>Datei %1</translation>
    </message>
    <message>
        <source>total %1</source>
        <translation>gesamt %1</translation>
    </message>
    <message>
        <source>(%1 left)</source>
        <translation>(noch %1)</translation>
    </message>
</context>
</TS>
