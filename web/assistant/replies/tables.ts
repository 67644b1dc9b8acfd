// The assistant's own fixed lines in every language the program ships, and the
// wording earlier versions wrote, kept to recognise those lines in stored
// messages. `replyLines` are built-in copies of the locale dictionaries'
// trialFeedback texts (a test keeps them equal), so a line can be written or
// recognised without loading the locale's dictionary first.

/** [retry hint, count line, not understood, needs-attention label] */
export type ReplyLineRow = readonly [
  notDone: string,
  partlyNotDone: string,
  notUnderstood: string,
  unprocessed: string,
];

/** In table order: choosing by base language takes the first locale of that language. */
export const replyLines: ReadonlyArray<readonly [locale: string, lines: ReplyLineRow]> = [
  [
    'zh-TW',
    [
      '可以再送一次，或把要處理的項目分開傳。',
      '另有 {count} 項尚未處理。',
      '你想處理哪一件事？可以告訴我項目名稱和要做的動作嗎？',
      '尚未處理',
    ],
  ],
  [
    'en',
    [
      'Try sending the request again, or send the items one at a time.',
      '{count} items still need attention.',
      'Which item should I work on, and what would you like me to do with it?',
      'Needs attention',
    ],
  ],
  [
    'zh-CN',
    [
      '可以再发一次，或把要处理的项目分开发。',
      '另有 {count} 项尚未处理。',
      '你想处理哪一件事？可以告诉我项目名称和要做的动作吗？',
      '尚未处理',
    ],
  ],
  [
    'ja',
    [
      'もう一度送るか、項目を一つずつ送ってみてください。',
      'あと {count} 件の対応が必要です。',
      'どの項目について、何をすればよいか教えてもらえますか？',
      '対応が必要',
    ],
  ],
  [
    'ko',
    [
      '요청을 다시 보내거나 항목을 하나씩 보내 보세요.',
      '아직 처리가 필요한 항목이 {count}개 있습니다.',
      '어떤 항목을 처리할까요? 그리고 무엇을 하면 될까요?',
      '처리 필요',
    ],
  ],
  [
    'ar',
    [
      'أعد إرسال الطلب، أو أرسل العناصر واحدًا تلو الآخر.',
      'عناصر ما زالت تحتاج إلى انتباه: {count}.',
      'على أي عنصر أعمل، وماذا تريد أن أفعل به؟',
      'يحتاج إلى انتباه',
    ],
  ],
  [
    'he',
    [
      'שלחו שוב את הבקשה, או שלחו את הפריטים אחד אחד.',
      'פריטים שעדיין דורשים תשומת לב: {count}.',
      'על איזה פריט לעבוד, ומה תרצו שאעשה איתו?',
      'דורש תשומת לב',
    ],
  ],
  [
    'fr-FR',
    [
      'Renvoyez la demande ou envoyez les éléments un par un.',
      '{count} éléments demandent encore votre attention.',
      'Sur quel élément dois-je travailler, et que voulez-vous que j’en fasse ?',
      'À traiter',
    ],
  ],
  [
    'de',
    [
      'Sende die Anfrage noch einmal oder schicke die Punkte einzeln.',
      '{count} Punkte brauchen noch Aufmerksamkeit.',
      'Um welchen Punkt soll ich mich kümmern, und was soll ich damit tun?',
      'Braucht Aufmerksamkeit',
    ],
  ],
  [
    'es-ES',
    [
      'Vuelve a enviar la solicitud o envía los elementos de uno en uno.',
      '{count} elementos aún necesitan atención.',
      '¿En qué elemento debo trabajar y qué quieres que haga con él?',
      'Necesita atención',
    ],
  ],
  [
    'pt-BR',
    [
      'Tente enviar o pedido de novo ou envie os itens um de cada vez.',
      '{count} itens ainda precisam de atenção.',
      'Em qual item devo trabalhar e o que você quer que eu faça com ele?',
      'Precisa de atenção',
    ],
  ],
  [
    'pt-PT',
    [
      'Volte a enviar o pedido ou envie os itens um de cada vez.',
      '{count} itens ainda precisam de atenção.',
      'Em qual item devo trabalhar e o que quer que eu faça com ele?',
      'Precisa de atenção',
    ],
  ],
  [
    'it',
    [
      'Prova a inviare di nuovo la richiesta, oppure invia gli elementi uno alla volta.',
      '{count} elementi richiedono ancora attenzione.',
      'Su quale elemento devo lavorare e cosa vuoi che faccia?',
      'Richiede attenzione',
    ],
  ],
  [
    'nl',
    [
      'Stuur het verzoek opnieuw, of stuur de onderdelen één voor één.',
      '{count} onderdelen hebben nog aandacht nodig.',
      'Met welk onderdeel moet ik aan de slag, en wat wil je dat ik ermee doe?',
      'Heeft aandacht nodig',
    ],
  ],
  [
    'da',
    [
      'Send anmodningen igen, eller send punkterne ét ad gangen.',
      '{count} punkter kræver stadig opmærksomhed.',
      'Hvilket punkt skal jeg arbejde med, og hvad vil du have, at jeg gør med det?',
      'Kræver opmærksomhed',
    ],
  ],
  [
    'no',
    [
      'Send forespørselen på nytt, eller send punktene ett om gangen.',
      '{count} punkter trenger fortsatt oppmerksomhet.',
      'Hvilket punkt skal jeg jobbe med, og hva vil du at jeg skal gjøre med det?',
      'Trenger oppmerksomhet',
    ],
  ],
  [
    'sv',
    [
      'Skicka begäran igen, eller skicka punkterna en i taget.',
      '{count} punkter behöver fortfarande åtgärdas.',
      'Vilken punkt ska jag arbeta med, och vad vill du att jag gör med den?',
      'Behöver åtgärdas',
    ],
  ],
  [
    'fi',
    [
      'Lähetä pyyntö uudelleen tai lähetä kohdat yksi kerrallaan.',
      '{count} kohtaa vaatii vielä huomiota.',
      'Mitä kohtaa minun pitäisi käsitellä, ja mitä haluat minun tekevän sille?',
      'Vaatii huomiota',
    ],
  ],
  [
    'ru',
    [
      'Отправьте запрос ещё раз или отправьте пункты по одному.',
      'Ещё требуют внимания: {count}.',
      'С каким пунктом мне работать и что с ним сделать?',
      'Требует внимания',
    ],
  ],
  [
    'uk',
    [
      'Надішліть запит ще раз або надсилайте пункти по одному.',
      'Ще потребують уваги: {count}.',
      'З яким пунктом мені працювати і що з ним зробити?',
      'Потребує уваги',
    ],
  ],
  [
    'pl',
    [
      'Wyślij prośbę ponownie albo wysyłaj pozycje pojedynczo.',
      'Pozycje wymagające uwagi: {count}.',
      'Którą pozycją mam się zająć i co mam z nią zrobić?',
      'Wymaga uwagi',
    ],
  ],
  [
    'cs',
    [
      'Zkuste požadavek poslat znovu, nebo pošlete položky jednotlivě.',
      'Položek vyžadujících pozornost: {count}.',
      'Na které položce mám pracovat a co s ní mám udělat?',
      'Vyžaduje pozornost',
    ],
  ],
  [
    'sk',
    [
      'Skúste požiadavku poslať znova alebo pošlite položky jednotlivo.',
      'Položiek vyžadujúcich pozornosť: {count}.',
      'Na ktorej položke mám pracovať a čo s ňou mám urobiť?',
      'Vyžaduje pozornosť',
    ],
  ],
  [
    'sl',
    [
      'Zahtevo pošljite znova ali pošljite postavke posamično.',
      'Postavke, ki še potrebujejo pozornost: {count}.',
      'S katero postavko naj se ukvarjam in kaj naj z njo naredim?',
      'Potrebuje pozornost',
    ],
  ],
  [
    'hr',
    [
      'Pošaljite zahtjev ponovno ili šaljite stavke jednu po jednu.',
      'Stavke kojima još treba pažnja: {count}.',
      'Na kojoj stavci da radim i što želite da s njom učinim?',
      'Treba pažnju',
    ],
  ],
  [
    'hu',
    [
      'Küldje el újra a kérést, vagy küldje az elemeket egyenként.',
      '{count} elem még figyelmet igényel.',
      'Melyik elemmel foglalkozzak, és mit tegyek vele?',
      'Figyelmet igényel',
    ],
  ],
  [
    'ro',
    [
      'Trimiteți din nou cererea sau trimiteți elementele pe rând.',
      'Elemente care necesită încă atenție: {count}.',
      'La ce element să lucrez și ce doriți să fac cu el?',
      'Necesită atenție',
    ],
  ],
  [
    'ca',
    [
      'Torneu a enviar la sol·licitud o envieu els elements d’un en un.',
      '{count} elements encara necessiten atenció.',
      'En quin element he de treballar i què voleu que en faci?',
      'Necessita atenció',
    ],
  ],
  [
    'el',
    [
      'Στείλτε ξανά το αίτημα ή στείλτε τα στοιχεία ένα ένα.',
      '{count} στοιχεία χρειάζονται ακόμη προσοχή.',
      'Σε ποιο στοιχείο να δουλέψω και τι θέλετε να κάνω με αυτό;',
      'Χρειάζεται προσοχή',
    ],
  ],
  [
    'tr',
    [
      'İsteği yeniden gönderin veya öğeleri tek tek gönderin.',
      '{count} öğe hâlâ ilgi bekliyor.',
      'Hangi öğe üzerinde çalışayım ve onunla ne yapmamı istersiniz?',
      'İlgi bekliyor',
    ],
  ],
  [
    'id',
    [
      'Kirim ulang permintaan, atau kirim item satu per satu.',
      '{count} item masih perlu perhatian.',
      'Item mana yang harus saya kerjakan, dan apa yang ingin Anda lakukan dengannya?',
      'Perlu perhatian',
    ],
  ],
  [
    'ms',
    [
      'Hantar permintaan sekali lagi, atau hantar item satu demi satu.',
      '{count} item masih memerlukan perhatian.',
      'Item mana yang perlu saya uruskan, dan apa yang anda mahu saya lakukan?',
      'Perlu perhatian',
    ],
  ],
  [
    'vi',
    [
      'Hãy gửi lại yêu cầu, hoặc gửi từng mục một.',
      'Còn {count} mục cần chú ý.',
      'Tôi nên xử lý mục nào, và bạn muốn tôi làm gì với mục đó?',
      'Cần chú ý',
    ],
  ],
  [
    'th',
    [
      'ลองส่งคำขออีกครั้ง หรือส่งทีละรายการ',
      'ยังมีอีก {count} รายการที่ต้องดูแล',
      'ให้ฉันจัดการรายการไหน และอยากให้ทำอะไรกับรายการนั้น',
      'ต้องดูแล',
    ],
  ],
  [
    'hi',
    [
      'अनुरोध फिर से भेजें, या आइटम एक-एक करके भेजें।',
      '{count} आइटम पर अभी ध्यान देना बाकी है।',
      'मुझे किस आइटम पर काम करना है, और उसके साथ क्या करना है?',
      'ध्यान देना ज़रूरी',
    ],
  ],
  [
    'bn',
    [
      'অনুরোধটি আবার পাঠান, অথবা আইটেমগুলো একটি একটি করে পাঠান।',
      '{count}টি আইটেমে এখনও মনোযোগ দরকার।',
      'কোন আইটেম নিয়ে কাজ করব, আর তা দিয়ে কী করব?',
      'মনোযোগ দরকার',
    ],
  ],
  [
    'gu',
    [
      'વિનંતી ફરી મોકલો, અથવા આઇટમ એક પછી એક મોકલો.',
      '{count} આઇટમ પર હજી ધ્યાન આપવાનું બાકી છે.',
      'મારે કઈ આઇટમ પર કામ કરવાનું છે અને તેનું શું કરવાનું છે?',
      'ધ્યાન જરૂરી',
    ],
  ],
  [
    'kn',
    [
      'ವಿನಂತಿಯನ್ನು ಮತ್ತೆ ಕಳುಹಿಸಿ, ಅಥವಾ ಐಟಂಗಳನ್ನು ಒಂದೊಂದಾಗಿ ಕಳುಹಿಸಿ.',
      '{count} ಐಟಂಗಳಿಗೆ ಇನ್ನೂ ಗಮನ ಬೇಕು.',
      'ನಾನು ಯಾವ ಐಟಂ ಮೇಲೆ ಕೆಲಸ ಮಾಡಬೇಕು, ಅದನ್ನು ಏನು ಮಾಡಬೇಕು?',
      'ಗಮನ ಬೇಕು',
    ],
  ],
  [
    'ml',
    [
      'അഭ്യർഥന വീണ്ടും അയയ്ക്കുക, അല്ലെങ്കിൽ ഇനങ്ങൾ ഓരോന്നായി അയയ്ക്കുക.',
      '{count} ഇനങ്ങൾക്ക് ഇനിയും ശ്രദ്ധ വേണം.',
      'ഞാൻ ഏത് ഇനത്തിൽ പ്രവർത്തിക്കണം, അതുകൊണ്ട് എന്ത് ചെയ്യണം?',
      'ശ്രദ്ധ വേണം',
    ],
  ],
  [
    'mr',
    [
      'विनंती पुन्हा पाठवा, किंवा आयटम एकेक करून पाठवा.',
      '{count} आयटमकडे अजून लक्ष द्यायचे आहे.',
      'मी कोणत्या आयटमवर काम करू आणि त्याचे काय करू?',
      'लक्ष आवश्यक',
    ],
  ],
  [
    'or',
    [
      'ଅନୁରୋଧ ପୁଣି ପଠାନ୍ତୁ, କିମ୍ବା ଆଇଟମଗୁଡ଼ିକ ଗୋଟିଏ ଗୋଟିଏ କରି ପଠାନ୍ତୁ।',
      '{count}ଟି ଆଇଟମ ପ୍ରତି ଏବେ ବି ଧ୍ୟାନ ଦରକାର।',
      "ମୁଁ କେଉଁ ଆଇଟମ ଉପରେ କାମ କରିବି, ଏବଂ ତାହା ସହ କ'ଣ କରିବି?",
      'ଧ୍ୟାନ ଦରକାର',
    ],
  ],
  [
    'pa',
    [
      'ਬੇਨਤੀ ਮੁੜ ਭੇਜੋ, ਜਾਂ ਆਈਟਮਾਂ ਇੱਕ-ਇੱਕ ਕਰਕੇ ਭੇਜੋ।',
      '{count} ਆਈਟਮਾਂ ਵੱਲ ਹਾਲੇ ਧਿਆਨ ਦੇਣਾ ਬਾਕੀ ਹੈ।',
      "ਮੈਂ ਕਿਹੜੀ ਆਈਟਮ 'ਤੇ ਕੰਮ ਕਰਾਂ, ਅਤੇ ਉਸ ਨਾਲ ਕੀ ਕਰਾਂ?",
      'ਧਿਆਨ ਲੋੜੀਂਦਾ',
    ],
  ],
  [
    'ta',
    [
      'கோரிக்கையை மீண்டும் அனுப்பவும், அல்லது உருப்படிகளை ஒவ்வொன்றாக அனுப்பவும்.',
      '{count} உருப்படிகளுக்கு இன்னும் கவனம் தேவை.',
      'எந்த உருப்படியில் வேலை செய்ய வேண்டும், அதை என்ன செய்ய வேண்டும்?',
      'கவனம் தேவை',
    ],
  ],
  [
    'te',
    [
      'అభ్యర్థనను మళ్లీ పంపండి, లేదా అంశాలను ఒక్కొక్కటిగా పంపండి.',
      '{count} అంశాలకు ఇంకా శ్రద్ధ అవసరం.',
      'నేను ఏ అంశంపై పని చేయాలి, దాన్ని ఏం చేయాలి?',
      'శ్రద్ధ అవసరం',
    ],
  ],
  [
    'ur',
    [
      'درخواست دوبارہ بھیجیں، یا آئٹمز ایک ایک کر کے بھیجیں۔',
      '{count} آئٹمز پر ابھی توجہ باقی ہے۔',
      'مجھے کس آئٹم پر کام کرنا ہے، اور اس کے ساتھ کیا کرنا ہے؟',
      'توجہ درکار',
    ],
  ],
];

export const replyLineLocales: readonly string[] = replyLines.map(([locale]) => locale);

/** [not-done line, partly-not-done line with {count}, not-understood line] of earlier versions. */
export type EarlierLineRow = readonly [notDone: string, partlyNotDone: string, notUnderstood: string];

export const earlierReplyLines: ReadonlyMap<string, EarlierLineRow> = new Map<string, EarlierLineRow>([
  ['zh-TW', ['這次沒有改成功。', '其中 {count} 項沒有改成功。', '這次沒有做到，請換個說法再說一次。']],
  [
    'en',
    [
      "That didn't go through.",
      "{count} of these didn't go through.",
      "I couldn't do that this time. Could you say it another way?",
    ],
  ],
  ['zh-CN', ['这次没有改成功。', '其中 {count} 项没有改成功。', '这次没有做到，请换个说法再说一次。']],
  [
    'ja',
    [
      '今回は反映できませんでした。',
      'このうち {count} 件は反映できませんでした。',
      '今回はできませんでした。別の言い方でもう一度伝えてもらえますか？',
    ],
  ],
  [
    'ko',
    [
      '이번에는 반영되지 않았습니다.',
      '이 중 {count}개는 반영되지 않았습니다.',
      '이번에는 하지 못했어요. 다른 말로 다시 말해 줄래요?',
    ],
  ],
  [
    'ar',
    [
      'لم يتم ذلك هذه المرة.',
      'لم يتم {count} من هذه العناصر.',
      'لم أتمكن من ذلك هذه المرة. هل يمكنك قولها بطريقة أخرى؟',
    ],
  ],
  ['he', ['זה לא עבר הפעם.', '{count} מאלה לא עברו.', 'לא הצלחתי לעשות את זה הפעם. אפשר לנסח את זה אחרת?']],
  [
    'fr-FR',
    [
      "Ça n'a pas abouti.",
      "{count} de ces éléments n'ont pas abouti.",
      "Je n'ai pas pu le faire cette fois. Pouvez-vous le formuler autrement ?",
    ],
  ],
  [
    'de',
    [
      'Das hat nicht geklappt.',
      '{count} davon haben nicht geklappt.',
      'Das konnte ich diesmal nicht erledigen. Kannst du es anders formulieren?',
    ],
  ],
  [
    'es-ES',
    [
      'No se pudo completar.',
      '{count} de estos no se pudieron completar.',
      'Esta vez no pude hacerlo. ¿Puedes decirlo de otra manera?',
    ],
  ],
  [
    'pt-BR',
    [
      'Não deu certo.',
      '{count} destes não deram certo.',
      'Não consegui fazer isso desta vez. Pode dizer de outro jeito?',
    ],
  ],
  [
    'pt-PT',
    [
      'Não foi possível concluir.',
      '{count} destes não foram concluídos.',
      'Desta vez não consegui. Pode dizê-lo de outra forma?',
    ],
  ],
  [
    'it',
    [
      'Non è andato a buon fine.',
      '{count} di questi non sono andati a buon fine.',
      'Questa volta non ci sono riuscito. Puoi dirlo in un altro modo?',
    ],
  ],
  [
    'nl',
    [
      'Dat is niet gelukt.',
      '{count} hiervan zijn niet gelukt.',
      'Dat is me deze keer niet gelukt. Kun je het anders zeggen?',
    ],
  ],
  [
    'da',
    [
      'Det gik ikke igennem.',
      '{count} af disse gik ikke igennem.',
      'Det kunne jeg ikke denne gang. Kan du sige det på en anden måde?',
    ],
  ],
  [
    'no',
    [
      'Det gikk ikke gjennom.',
      '{count} av disse gikk ikke gjennom.',
      'Det klarte jeg ikke denne gangen. Kan du si det på en annen måte?',
    ],
  ],
  [
    'sv',
    [
      'Det gick inte igenom.',
      '{count} av dessa gick inte igenom.',
      'Det gick inte den här gången. Kan du säga det på ett annat sätt?',
    ],
  ],
  [
    'fi',
    [
      'Se ei mennyt läpi.',
      '{count} näistä ei mennyt läpi.',
      'En onnistunut tällä kertaa. Voisitko sanoa sen toisin?',
    ],
  ],
  [
    'ru',
    ['Не получилось.', 'Не получилось: {count}.', 'В этот раз не получилось. Можете сказать по-другому?'],
  ],
  ['uk', ['Не вдалося.', 'Не вдалося: {count}.', 'Цього разу не вдалося. Можете сказати інакше?']],
  [
    'pl',
    [
      'Nie udało się.',
      'Nie udało się: {count}.',
      'Tym razem mi się nie udało. Możesz powiedzieć to inaczej?',
    ],
  ],
  [
    'cs',
    ['Nepodařilo se to.', 'Nepodařilo se: {count}.', 'Tentokrát se mi to nepodařilo. Můžete to říct jinak?'],
  ],
  [
    'sk',
    ['Nepodarilo sa to.', 'Nepodarilo sa: {count}.', 'Tentoraz sa mi to nepodarilo. Môžete to povedať inak?'],
  ],
  ['sl', ['Ni uspelo.', 'Ni uspelo: {count}.', 'Tokrat mi ni uspelo. Lahko poveste drugače?']],
  ['hr', ['Nije uspjelo.', 'Nije uspjelo: {count}.', 'Ovaj put nisam uspio. Možete li to reći drukčije?']],
  [
    'hu',
    [
      'Ez most nem sikerült.',
      'Ebből {count} nem sikerült.',
      'Ezt most nem sikerült megcsinálnom. Meg tudná fogalmazni másképp?',
    ],
  ],
  ['ro', ['Nu a reușit.', 'Nu au reușit: {count}.', 'De data aceasta nu am reușit. Puteți spune altfel?']],
  [
    'ca',
    [
      "No s'ha pogut fer.",
      "{count} d'aquests no s'han pogut fer.",
      'Aquesta vegada no ho he pogut fer. Ho podeu dir d’una altra manera?',
    ],
  ],
  [
    'el',
    [
      'Δεν ολοκληρώθηκε.',
      '{count} από αυτά δεν ολοκληρώθηκαν.',
      'Δεν τα κατάφερα αυτή τη φορά. Μπορείτε να το πείτε αλλιώς;',
    ],
  ],
  [
    'tr',
    [
      'Bu sefer olmadı.',
      'Bunlardan {count} tanesi olmadı.',
      'Bu sefer yapamadım. Başka bir şekilde söyler misiniz?',
    ],
  ],
  [
    'id',
    [
      'Itu tidak berhasil.',
      '{count} di antaranya tidak berhasil.',
      'Kali ini saya tidak bisa melakukannya. Bisa katakan dengan cara lain?',
    ],
  ],
  [
    'ms',
    [
      'Itu tidak berjaya.',
      '{count} daripadanya tidak berjaya.',
      'Kali ini saya tidak dapat melakukannya. Boleh nyatakan dengan cara lain?',
    ],
  ],
  [
    'vi',
    [
      'Lần này chưa thực hiện được.',
      '{count} mục trong số này chưa thực hiện được.',
      'Lần này tôi chưa làm được. Bạn có thể nói theo cách khác không?',
    ],
  ],
  ['th', ['ครั้งนี้ไม่สำเร็จ', 'ในจำนวนนี้ {count} รายการไม่สำเร็จ', 'ครั้งนี้ทำไม่ได้ ช่วยพูดอีกแบบได้ไหม']],
  [
    'hi',
    [
      'यह नहीं हो पाया।',
      'इनमें से {count} नहीं हो पाए।',
      'इस बार मैं यह नहीं कर पाया। क्या आप इसे दूसरे तरीके से कह सकते हैं?',
    ],
  ],
  ['bn', ['এটি হয়নি।', 'এগুলোর মধ্যে {count}টি হয়নি।', 'এবার এটি করতে পারিনি। অন্যভাবে বলবেন?']],
  ['gu', ['આ થઈ શક્યું નહીં.', 'આમાંથી {count} થઈ શક્યા નહીં.', 'આ વખતે હું તે કરી શક્યો નહીં. શું તમે બીજી રીતે કહી શકો?']],
  ['kn', ['ಇದು ಆಗಲಿಲ್ಲ.', 'ಇವುಗಳಲ್ಲಿ {count} ಆಗಲಿಲ್ಲ.', 'ಈ ಬಾರಿ ನನಗೆ ಅದನ್ನು ಮಾಡಲಾಗಲಿಲ್ಲ. ಬೇರೆ ರೀತಿಯಲ್ಲಿ ಹೇಳಬಹುದೇ?']],
  ['ml', ['അത് നടന്നില്ല.', 'ഇവയിൽ {count} എണ്ണം നടന്നില്ല.', 'ഇത്തവണ എനിക്ക് അത് ചെയ്യാനായില്ല. മറ്റൊരു രീതിയിൽ പറയാമോ?']],
  [
    'mr',
    ['हे झाले नाही.', 'यापैकी {count} झाले नाहीत.', 'या वेळी मला ते करता आले नाही. तुम्ही दुसऱ्या प्रकारे सांगू शकाल का?'],
  ],
  ['or', ['ଏହା ହୋଇପାରିଲା ନାହିଁ।', 'ଏଥିରୁ {count}ଟି ହୋଇପାରିଲା ନାହିଁ।', 'ଏଥର ମୁଁ ଏହା କରିପାରିଲି ନାହିଁ। ଅନ୍ୟ ଭାବରେ କହିପାରିବେ କି?']],
  [
    'pa',
    [
      'ਇਹ ਨਹੀਂ ਹੋ ਸਕਿਆ।',
      'ਇਨ੍ਹਾਂ ਵਿੱਚੋਂ {count} ਨਹੀਂ ਹੋ ਸਕੇ।',
      'ਇਸ ਵਾਰ ਮੈਂ ਇਹ ਨਹੀਂ ਕਰ ਸਕਿਆ। ਕੀ ਤੁਸੀਂ ਇਸਨੂੰ ਹੋਰ ਤਰੀਕੇ ਨਾਲ ਕਹਿ ਸਕਦੇ ਹੋ?',
    ],
  ],
  [
    'ta',
    [
      'இது நடக்கவில்லை.',
      'இவற்றில் {count} நடக்கவில்லை.',
      'இந்த முறை என்னால் அதைச் செய்ய முடியவில்லை. வேறு விதமாகச் சொல்ல முடியுமா?',
    ],
  ],
  ['te', ['ఇది జరగలేదు.', 'వీటిలో {count} జరగలేదు.', 'ఈసారి నేను అది చేయలేకపోయాను. మరో విధంగా చెప్పగలరా?']],
  [
    'ur',
    [
      'یہ نہیں ہو سکا۔',
      'ان میں سے {count} نہیں ہو سکے۔',
      'اس بار میں یہ نہیں کر سکا۔ کیا آپ اسے کسی اور طرح کہہ سکتے ہیں؟',
    ],
  ],
]);

/** Not-done lines beyond the table, with the locale each belongs to. */
export const furtherNotDoneLines: ReadonlyArray<readonly [line: string, locale: string]> = [
  ...[
    '這次沒有成功',
    '這次沒成功',
    '這次沒改成功',
    '這次沒有做到',
    '這次沒做到',
    '這次沒有處理到',
    '這次沒處理到',
    '這次沒有做成功',
    '這次沒做成功',
  ].map((line) => [line, 'zh-TW'] as const),
  ...[
    '这次没有成功',
    '这次没成功',
    '这次没改成功',
    '这次没有做到',
    '这次没做到',
    '这次没有处理到',
    '这次没处理到',
    '这次没有做成功',
    '这次没做成功',
  ].map((line) => [line, 'zh-CN'] as const),
  ...["It didn't work this time", "I couldn't do that this time", 'No changes went through'].map(
    (line) => [line, 'en'] as const,
  ),
];

export const phoneHandoffLines: ReadonlyMap<string, string> = new Map([
  ['zh-TW', '請在手機上開啟這段對話，繼續處理。'],
  ['en', 'Open this conversation on your phone to continue.'],
  ['zh-CN', '请在手机上打开这段对话，继续处理。'],
  ['ja', 'スマートフォンでこの会話を開いて続けてください。'],
  ['ko', '휴대폰에서 이 대화를 열어 계속하세요.'],
  ['ar', 'افتح هذه المحادثة على هاتفك للمتابعة.'],
  ['he', 'פתחו את השיחה הזו בטלפון כדי להמשיך.'],
  ['fr-FR', 'Ouvrez cette conversation sur votre téléphone pour continuer.'],
  ['de', 'Öffne diese Unterhaltung auf deinem Telefon, um fortzufahren.'],
  ['es-ES', 'Abre esta conversación en tu teléfono para continuar.'],
  ['pt-BR', 'Abra esta conversa no seu celular para continuar.'],
  ['pt-PT', 'Abra esta conversa no seu telemóvel para continuar.'],
  ['it', 'Apri questa conversazione sul telefono per continuare.'],
  ['nl', 'Open dit gesprek op je telefoon om verder te gaan.'],
  ['da', 'Åbn denne samtale på din telefon for at fortsætte.'],
  ['no', 'Åpne denne samtalen på telefonen for å fortsette.'],
  ['sv', 'Öppna den här konversationen på telefonen för att fortsätta.'],
  ['fi', 'Avaa tämä keskustelu puhelimellasi jatkaaksesi.'],
  ['ru', 'Откройте этот разговор на телефоне, чтобы продолжить.'],
  ['uk', 'Відкрийте цю розмову на телефоні, щоб продовжити.'],
  ['pl', 'Otwórz tę rozmowę na telefonie, aby kontynuować.'],
  ['cs', 'Pro pokračování otevřete tuto konverzaci v telefonu.'],
  ['sk', 'Ak chcete pokračovať, otvorte túto konverzáciu v telefóne.'],
  ['sl', 'Za nadaljevanje odprite ta pogovor v telefonu.'],
  ['hr', 'Otvorite ovaj razgovor na telefonu za nastavak.'],
  ['hu', 'A folytatáshoz nyissa meg ezt a beszélgetést a telefonján.'],
  ['ro', 'Deschideți această conversație pe telefon pentru a continua.'],
  ['ca', 'Obriu aquesta conversa al telèfon per continuar.'],
  ['el', 'Ανοίξτε αυτή τη συνομιλία στο τηλέφωνό σας για να συνεχίσετε.'],
  ['tr', 'Devam etmek için bu sohbeti telefonunuzda açın.'],
  ['id', 'Buka percakapan ini di ponsel Anda untuk melanjutkan.'],
  ['ms', 'Buka perbualan ini pada telefon anda untuk meneruskan.'],
  ['vi', 'Mở cuộc trò chuyện này trên điện thoại để tiếp tục.'],
  ['th', 'เปิดบทสนทนานี้บนโทรศัพท์เพื่อดำเนินการต่อ'],
  ['hi', 'जारी रखने के लिए यह बातचीत अपने फ़ोन पर खोलें।'],
  ['bn', 'চালিয়ে যেতে আপনার ফোনে এই কথোপকথনটি খুলুন।'],
  ['gu', 'ચાલુ રાખવા માટે આ વાતચીત તમારા ફોન પર ખોલો.'],
  ['kn', 'ಮುಂದುವರಿಸಲು ಈ ಸಂಭಾಷಣೆಯನ್ನು ನಿಮ್ಮ ಫೋನ್‌ನಲ್ಲಿ ತೆರೆಯಿರಿ.'],
  ['ml', 'തുടരാൻ ഈ സംഭാഷണം നിങ്ങളുടെ ഫോണിൽ തുറക്കുക.'],
  ['mr', 'पुढे सुरू ठेवण्यासाठी हे संभाषण तुमच्या फोनवर उघडा.'],
  ['or', 'ଜାରି ରଖିବାକୁ ଏହି କଥାବାର୍ତ୍ତା ଆପଣଙ୍କ ଫୋନରେ ଖୋଲନ୍ତୁ।'],
  ['pa', 'ਜਾਰੀ ਰੱਖਣ ਲਈ ਇਹ ਗੱਲਬਾਤ ਆਪਣੇ ਫ਼ੋਨ ਉੱਤੇ ਖੋਲ੍ਹੋ।'],
  ['ta', 'தொடர, இந்த உரையாடலை உங்கள் தொலைபேசியில் திறக்கவும்.'],
  ['te', 'కొనసాగించడానికి ఈ సంభాషణను మీ ఫోన్‌లో తెరవండి.'],
  ['ur', 'جاری رکھنے کے لیے یہ گفتگو اپنے فون پر کھولیں۔'],
]);

/** Texts that alone mean "Retry", as their retry keys (see `retryKey`). */
export const retryWordTexts: readonly string[] = [
  'Coba lagi',
  'Cuba semula',
  'Försök igen',
  'Opnieuw proberen',
  'Pokušaj ponovo',
  'Poskusite znova',
  'Próbálja újra',
  'Prøv igen',
  'Prøv på nytt',
  'Reintentar',
  'Retry',
  'Reîncercați',
  'Riprova',
  'Réessayer',
  'Skúste to znova',
  'Spróbuj ponownie',
  'Tentar novamente',
  'Thử lại',
  'Torna-ho a provar',
  'Versuchen Sie es noch einmal',
  'Yeniden dene',
  'Yritä uudelleen',
  'Zkuste to znovu',
  'Επανάληψη',
  'Повторить попытку',
  'Повторіть спробу',
  'נסה שוב',
  'أعد المحاولة',
  'دوبارہ کوشش کریں۔',
  'पुनः प्रयास करें',
  'पुन्हा प्रयत्न करा',
  'আবার চেষ্টা করুন',
  'ਦੁਬਾਰਾ ਕੋਸ਼ਿਸ਼ ਕਰੋ',
  'ફરી પ્રયાસ કરો',
  'ପୁନ ry ଚେଷ୍ଟା କରନ୍ତୁ |',
  'மீண்டும் முயற்சிக்கவும்',
  'మళ్లీ ప్రయత్నించండి',
  'ಮರುಪ್ರಯತ್ನಿಸಿ',
  'വീണ്ടും ശ്രമിക്കുക',
  'ลองอีกครั้ง',
  '再試行',
  '重試',
  '重试',
  '재시도',
];

export const retryPatterns: readonly RegExp[] = [
  /^(?:(?:請|请|麻煩|麻烦|可以|能不能|能否)(?:你)?\s*)?(?:幫我|帮我)?(?:重[試试](?:一下|一次)?|再(?:幫我|帮我)?[試试](?:[試试]看?|看看|一下|一次|一遍)?|再[來来]一次|再做一次|重新[試试](?:一次|一下)?)(?:吧|呀|啊|[嗎吗])?$/,
  /^(?:(?:can|could|would)\s+you\s+)?(?:please\s+)?(?:retry|try\s+(?:it\s+)?again|try\s+(?:it\s+)?(?:one\s+)?more\s+time|give\s+it\s+another\s+try)(?:,?\s+please)?$/i,
  /^(?:再試行|もう一度(?:試して(?:ください)?|お願い(?:します)?)?|もう一回試して|다시\s*(?:시도(?:해\s*줘|해\s*주세요)?|해\s*줘))$/,
];
