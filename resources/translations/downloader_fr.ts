<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="fr">
<context>
    <name>strings</name>
    <message>
        <source>Downloader - Version </source>
        <translation>Downloader - Version </translation>
    </message>
    <message>
        <source>&lt;here indicate the destination path&gt;</source>
        <translation>&lt;indiquez ici le dossier de destination&gt;</translation>
    </message>
    <message>
        <source>Canceling...</source>
        <translation>Annulation...</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Annuler</translation>
    </message>
    <message>
        <source>Downloading</source>
        <translation>Téléchargement</translation>
    </message>
    <message>
        <source>Estimated time left: </source>
        <translation>Temps restant estimé : </translation>
    </message>
    <message>
        <source>Warning</source>
        <translation>Avertissement</translation>
    </message>
    <message>
        <source>unexpected error</source>
        <translation>erreur inattendue</translation>
    </message>
    <message>
        <source>Select destination path</source>
        <translation>Choisissez le dossier de destination</translation>
    </message>
    <message>
        <source>&amp;Cancel</source>
        <translation>&amp;Annuler</translation>
    </message>
    <message>
        <source>Retry</source>
        <translation>Réessayer</translation>
    </message>
    <message>
        <source>Start</source>
        <translation>Démarrer</translation>
    </message>
    <message>
        <source>&amp;Install</source>
        <translation>&amp;Installer</translation>
    </message>
    <message>
        <source>&amp;Close</source>
        <translation>&amp;Fermer</translation>
    </message>
    <message>
        <source>Connecting...</source>
        <translation>Connexion...</translation>
    </message>
    <message>
        <source>Please wait while Downloader connects to download server</source>
        <translation>Veuillez patienter : Downloader se connecte au serveur</translation>
    </message>
    <message>
        <source>Not Connected.</source>
        <translation>Non connecté.</translation>
    </message>
    <message>
        <source>Connection to download server failed. Possible causes include:</source>
        <translation>La connexion au serveur a échoué. Causes possibles :</translation>
    </message>
    <message>
        <source>- Internet connection not available</source>
        <translation>- Connexion Internet indisponible</translation>
    </message>
    <message>
        <source>- Download Server problems</source>
        <translation>- Problèmes du serveur de téléchargement</translation>
    </message>
    <message>
        <source>- Transitory internet conditions</source>
        <translation>- Perturbations passagères d'Internet</translation>
    </message>
    <message>
        <source>Download ready to start.</source>
        <translation>Téléchargement prêt à démarrer.</translation>
    </message>
    <message>
        <source>Destination:</source>
        <translation>Dossier :</translation>
    </message>
    <message>
        <source>Downloading files...</source>
        <translation>Téléchargement des fichiers...</translation>
    </message>
    <message>
        <source>Current file</source>
        <translation>Fichier en cours</translation>
    </message>
    <message>
        <source>Total download</source>
        <translation>Total</translation>
    </message>
    <message>
        <source>Download interrupted.</source>
        <translation>Téléchargement interrompu.</translation>
    </message>
    <message>
        <source>Download process stopped due a connection problem.</source>
        <translation>Le téléchargement s'est arrêté : problème de connexion.</translation>
    </message>
    <message>
        <source>Please press Retry to resume the process.</source>
        <translation>Cliquez sur Réessayer pour reprendre.</translation>
    </message>
    <message>
        <source>Files already downloaded will be preserved.</source>
        <translation>Les fichiers déjà téléchargés sont conservés.</translation>
    </message>
    <message>
        <source>Download Completed.</source>
        <translation>Téléchargement terminé.</translation>
    </message>
    <message>
        <source>Please, click Install to start installation now.</source>
        <translation>Cliquez sur Installer pour lancer l'installation.</translation>
    </message>
    <message>
        <source>You can run the installation later running Setup.exe in destination folder.</source>
        <translation>Vous pourrez installer plus tard avec Setup.exe dans le dossier.</translation>
    </message>
    <message>
        <source>Browse for folder</source>
        <translation>Parcourir les dossiers</translation>
    </message>
    <message>
        <source>Downloader can't create the specified destination folder</source>
        <translation>Downloader ne peut pas créer le dossier de destination indiqué</translation>
    </message>
    <message>
        <source>Downloader doesn't have sufficient rights to perform this operation in destination folder.</source>
        <translation>Downloader n’a pas les droits suffisants pour effectuer cette opération dans le dossier de destination.</translation>
    </message>
</context>
<context>
    <name>console</name>
    <message>
        <source>connecting</source>
        <translation>connexion</translation>
    </message>
    <message>
        <source>cancelled</source>
        <translation>annulé</translation>
    </message>
    <message>
        <source>not connected: no info file address (set INIConfig, or give a release number)</source>
        <translation>non connecté : aucune adresse de fichier d'information (définissez INIConfig ou donnez un numéro de version)</translation>
    </message>
    <message>
        <source>not connected: the info service gave no info file address</source>
        <translation>non connecté : le service d'information n'a donné aucune adresse de fichier d'information</translation>
    </message>
    <message>
        <source>no setup program listed</source>
        <translation>aucun programme d'installation indiqué</translation>
    </message>
    <message>
        <source>not connected: the info service gave no info file address for release %1</source>
        <translation>non connecté : le service d'information n'a donné aucune adresse de fichier d'information pour la version %1</translation>
    </message>
    <message>
        <source>not connected: cannot fetch the info file %1</source>
        <translation>non connecté : impossible de récupérer le fichier d'information %1</translation>
    </message>
    <message>
        <source>not connected: refusing the private temporary folder: %1</source>
        <translation>non connecté : dossier temporaire privé refusé : %1</translation>
    </message>
    <message>
        <source>the info file's Version &quot;%1&quot; could not be read: no newer wizard is looked for</source>
        <translation>la version &quot;%1&quot; du fichier d'information est illisible : aucun assistant plus récent n'est recherché</translation>
    </message>
    <message>
        <source>the info file's signature is missing or invalid (%1)</source>
        <translation>la signature du fichier d'information est absente ou invalide (%1)</translation>
    </message>
    <message>
        <source>refusing the signed info file: %1</source>
        <translation>fichier d'information signé refusé : %1</translation>
    </message>
    <message>
        <source>%1: starting the newer wizard</source>
        <translation>%1 : lancement de l'assistant plus récent</translation>
    </message>
    <message>
        <source>cannot start the newer wizard %1</source>
        <translation>impossible de lancer l'assistant plus récent %1</translation>
    </message>
    <message>
        <source>cannot start the newer wizard %1: %2</source>
        <translation>impossible de lancer l'assistant plus récent %1 : %2</translation>
    </message>
    <message>
        <source>destination %1</source>
        <translation>destination %1</translation>
    </message>
    <message>
        <source>downloading %1 (%2 of %3)</source>
        <translation>téléchargement de %1 (%2 sur %3)</translation>
    </message>
    <message>
        <source>attempt %1 of %2 failed: %3</source>
        <translation>échec de la tentative %1 pour %2 : %3</translation>
    </message>
    <message>
        <source>verified %1</source>
        <translation>vérifié : %1</translation>
    </message>
    <message>
        <source>download failed at %1</source>
        <translation>échec du téléchargement à %1</translation>
    </message>
    <message>
        <source>all files verified in %1</source>
        <translation>tous les fichiers vérifiés dans %1</translation>
    </message>
    <message>
        <source>cannot start the setup program %1</source>
        <translation>impossible de lancer le programme d'installation %1</translation>
    </message>
    <message>
        <source>cannot start the setup program %1: %2</source>
        <translation>impossible de lancer le programme d'installation %1 : %2</translation>
    </message>
    <message>
        <source>started %1</source>
        <translation>lancé : %1</translation>
    </message>
    <message>
        <source>Downloader can't create the specified destination folder</source>
        <translation>Downloader ne peut pas créer le dossier de destination indiqué</translation>
    </message>
    <message>
        <source>Downloader doesn't have sufficient rights to perform this operation in destination folder.</source>
        <translation>Downloader n’a pas les droits suffisants pour effectuer cette opération dans le dossier de destination.</translation>
    </message>
    <message>
        <source>file %1</source>
        <translation>fichier %1</translation>
    </message>
    <message>
        <source>total %1</source>
        <translation>total %1</translation>
    </message>
    <message>
        <source>(%1 left)</source>
        <translation>(reste %1)</translation>
    </message>
</context>
</TS>
